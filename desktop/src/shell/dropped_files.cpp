/*
 * Replays a drop of files from the system as a drop inside the web page. A background task reads
 * the files, within a limit on their total size, then returns to the UI thread, which reports each
 * file left out and runs one script for the rest. That script carries the contents as base64,
 * rebuilds File objects from them and sends the drag events to the element under the drop point.
 */
#include "shell/dropped_files.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "shell/page_scripts.h"
#include "util/utf8.h"

namespace vesk::shell {
namespace {

// Each three bytes give four digits, and a short last group is padded with "=": the single byte
// "M" (77) splits into 19 and 16, giving "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The unsigned cast matters: a byte of 0x80 or more, sign-extended, would set the higher bits
    // and spoil the other digits.
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += DIGITS[(group >> 18) & 63];
    text += DIGITS[(group >> 12) & 63];
    text += left > 1 ? DIGITS[(group >> 6) & 63] : '=';
    text += left > 2 ? DIGITS[group & 63] : '=';
  }
  return text;
}

// A point of the page, as a whole number of pixels within reason.
std::string number(double value) {
  // Clamping leaves NaN as it is, and rounding it has no defined result, so it is caught first.
  if (!std::isfinite(value)) return "0";
  return std::to_string(std::llround(std::clamp(value, -1e6, 1e6)));
}

}  // namespace

std::string dropped_files_script(const std::vector<DroppedContent>& files, double x, double y) {
  std::string list = "[";
  for (const DroppedContent& file : files) {
    if (list.size() > 1) list += ",";
    // Name and type go through json_string because they may hold quotes; base64 digits cannot, so
    // plain quotes suffice.
    list += "[" + json_string(file.name) + "," + json_string(file.type) + ",\"" + base64(file.bytes) + "\"]";
  }
  list += "]";
  // atob gives one character per byte, hence the copy into a byte array before the File is made.
  // Pages usually prepare for a drop in dragenter and dragover, so both are sent before it, all
  // three sharing one DataTransfer. A point outside the view has no element, and the body receives
  // the events instead.
  return "(function(files,x,y){var data=new DataTransfer();files.forEach(function(f){var raw=atob(f[2]),"
         "bytes=new Uint8Array(raw.length);for(var i=0;i<raw.length;i++)bytes[i]=raw.charCodeAt(i);"
         "data.items.add(new File([bytes],f[0],{type:f[1]}));});"
         "var target=document.elementFromPoint(x,y)||document.body||document.documentElement;"
         "['dragenter','dragover','drop'].forEach(function(type){target.dispatchEvent(new DragEvent(type,"
         "{bubbles:true,cancelable:true,composed:true,clientX:x,clientY:y,dataTransfer:data}));});})(" +
         list + "," + number(x) + "," + number(y) + ")";
}

void handle_files_dropped(AppState& state, std::string_view window_label,
                          const std::vector<platform::DroppedFile>& files, double x, double y) {
  platform::Platform& platform = state.platform;
  // The task outlives this call, so label and files are copied; the platform is held by reference
  // and must outlive the task.
  state.platform.run_task([&platform, label = std::string(window_label), files, x, y] {
    auto contents = std::make_shared<std::vector<DroppedContent>>();
    auto left_out = std::make_shared<std::vector<std::string>>();
    std::uint64_t total = 0;
    for (const platform::DroppedFile& file : files) {
      const std::filesystem::path path = utf8::to_path(file.path);
      const std::string name = utf8::of_path(path.filename());
      std::error_code error;
      const bool regular = std::filesystem::is_regular_file(path, error);
      const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
      std::ifstream stream(path, std::ios::binary);
      // A refused file adds nothing to the total, so a later, smaller one may still fit: of 40, 30
      // and 20 MB under a 64 MB limit, the first and third are taken.
      if (!regular || error || total + size > MAX_DROPPED_BYTES || !stream) {
        left_out->push_back(name);
        continue;
      }
      std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
      total += bytes.size();
      contents->push_back({name, file.type, std::move(bytes)});
    }
    // Shared pointers let this closure be copied without duplicating the file contents.
    platform.post_to_ui([&platform, label, contents, left_out, x, y] {
      for (const std::string& name : *left_out) {
        (void)platform.evaluate_script(
            label, page_alert_script(AlertKind::Error, "« " + name +
                                                           " » n’a pas pu être déposé ici : dossier, fichier "
                                                           "illisible ou plus de 64 Mo en tout."));
      }
      if (!contents->empty()) (void)platform.evaluate_script(label, dropped_files_script(*contents, x, y));
    });
  });
}

}  // namespace vesk::shell
