/*
 * Rebuilds files inside a page by generating JavaScript: data_transfer writes the content as
 * base64 and the script decodes it into File objects, which the drop and paste scripts then attach
 * to the events they dispatch. The two handlers do the slow part, reading or encoding, in a
 * platform task and return to the UI thread to run the script. Their closures copy or own the data
 * but keep a reference to the platform, which must outlive the queued work.
 */
#include "shell/files_into_pages.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "shell/page_scripts.h"
#include "util/utf8.h"

namespace vesk::shell {
namespace {

std::string base64(std::string_view bytes) {
  static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups of three bytes, four digits each: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // other bits of the group.
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += DIGITS[(group >> 18) & 63];
    text += DIGITS[(group >> 12) & 63];
    // A short last group is padded to four digits: the single byte "M" (0x4D) becomes "TQ==".
    text += left > 1 ? DIGITS[(group >> 6) & 63] : '=';
    text += left > 2 ? DIGITS[group & 63] : '=';
  }
  return text;
}

// A point of the page, as a whole number of pixels within reason.
std::string number(double value) {
  // Tested first because clamp lets NaN through and llround has no defined result for it.
  if (!std::isfinite(value)) return "0";
  // 12.6 becomes "13" and 2e9 becomes "1000000", so the script only ever receives a plain integer.
  return std::to_string(std::llround(std::clamp(value, -1e6, 1e6)));
}

// An expression of a DataTransfer holding the files.
std::string data_transfer(const std::vector<FileContent>& files) {
  std::string list = "[";
  for (const FileContent& file : files) {
    // The opening bracket already counts as one character, so a longer list means an entry came
    // before.
    if (list.size() > 1) list += ",";
    // Name and type need JSON escaping; base64 digits contain no quote or backslash, so plain
    // quotes are enough for the content.
    list += "[" + json_string(file.name) + "," + json_string(file.type) + ",\"" + base64(file.bytes) + "\"]";
  }
  list += "]";
  // atob yields one character per byte. The loop copies the codes into a byte array, since a File
  // made from the string itself would be encoded as UTF-8 and change every byte from 0x80 up.
  return "(function(files){var data=new DataTransfer();files.forEach(function(f){var raw=atob(f[2]),"
         "bytes=new Uint8Array(raw.length);for(var i=0;i<raw.length;i++)bytes[i]=raw.charCodeAt(i);"
         "data.items.add(new File([bytes],f[0],{type:f[1]}));});return data;})(" +
         list + ")";
}

}  // namespace

std::string dropped_files_script(const std::vector<FileContent>& files, double x, double y) {
  // elementFromPoint gives null for a point outside the viewport, hence the fallbacks. The three
  // events share one DataTransfer and follow each other whether or not the page cancels dragover.
  return "(function(data,x,y){var "
         "target=document.elementFromPoint(x,y)||document.body||document.documentElement;"
         "['dragenter','dragover','drop'].forEach(function(type){target.dispatchEvent(new DragEvent(type,"
         "{bubbles:true,cancelable:true,composed:true,clientX:x,clientY:y,dataTransfer:data}));});})(" +
         data_transfer(files) + "," + number(x) + "," + number(y) + ")";
}

std::string pasted_image_script(std::string_view png) {
  // dispatchEvent returns false once the page has called preventDefault, so the picture is
  // inserted only when the page left the paste alone and the target is editable.
  return "(function(data){var target=document.activeElement||document.body||document.documentElement;"
         "var paste=new "
         "ClipboardEvent('paste',{bubbles:true,cancelable:true,composed:true,clipboardData:data});"
         "if(target.dispatchEvent(paste)&&target.isContentEditable)"
         "document.execCommand('insertImage',false,URL.createObjectURL(data.files[0]));})(" +
         data_transfer({{"image.png", "image/png", std::string(png)}}) + ")";
}

void handle_files_dropped(AppState& state, std::string_view window_label,
                          const std::vector<platform::DroppedFile>& files, double x, double y) {
  platform::Platform& platform = state.platform;
  // Label and files are copied into the task, which may run after the caller's view and vector are
  // gone.
  state.platform.run_task([&platform, label = std::string(window_label), files, x, y] {
    auto contents = std::make_shared<std::vector<FileContent>>();
    auto left_out = std::make_shared<std::vector<std::string>>();
    std::uint64_t total = 0;
    for (const platform::DroppedFile& file : files) {
      const std::filesystem::path path = utf8::to_path(file.path);
      const std::string name = utf8::of_path(path.filename());
      std::error_code error;
      const bool regular = std::filesystem::is_regular_file(path, error);
      // On failure file_size sets error and returns the largest possible value, so the condition
      // below must test error before it adds size to total.
      const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
      std::ifstream stream(path, std::ios::binary);
      // A file that does not fit is skipped without ending the loop: with 40 MB held, one of 30 MB
      // is left out while a later one of 20 MB is still taken.
      if (!regular || error || total + size > MAX_PAGE_FILE_BYTES || !stream) {
        left_out->push_back(name);
        continue;
      }
      std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
      // Counts the bytes really read, which can differ from the size measured before the read.
      total += bytes.size();
      contents->push_back({name, file.type, std::move(bytes)});
    }
    platform.post_to_ui([&platform, label, contents, left_out, x, y] {
      for (const std::string& name : *left_out) {
        (void)platform.evaluate_script(
            label, page_alert_script(AlertKind::Error, "« " + name +
                                                           " » n’a pas pu être déposé ici : dossier, fichier "
                                                           "illisible ou plus de 64 Mo en tout."));
      }
      // When no file could be read the page gets the alerts alone, without an empty drop.
      if (!contents->empty()) (void)platform.evaluate_script(label, dropped_files_script(*contents, x, y));
    });
  });
}

void handle_image_pasted(AppState& state, std::string_view window_label, std::string png) {
  platform::Platform& platform = state.platform;
  if (png.size() > MAX_PAGE_FILE_BYTES) {
    (void)platform.evaluate_script(window_label, page_alert_script(AlertKind::Error,
                                                                   "L’image collée n’a pas pu être "
                                                                   "transmise à la page : plus de 64 Mo."));
    // Exactly MAX_PAGE_FILE_BYTES still passes; one byte more ends here, before any encoding.
    return;
  }
  // Encoding tens of megabytes is no work for the UI thread.
  platform.run_task([&platform, label = std::string(window_label), png = std::move(png)] {
    auto script = std::make_shared<std::string>(pasted_image_script(png));
    platform.post_to_ui([&platform, label, script] { (void)platform.evaluate_script(label, *script); });
  });
}

}  // namespace vesk::shell
