/*
 * Loads, validates, repairs and saves the settings file, and keeps the live settings in step with
 * it from a background thread. Loading goes from parse_settings through the repairs in
 * load_settings, which falls back to defaults instead of failing. A change made in memory goes
 * through detail::submit, which queues it and wakes run_writer; that thread copies the value,
 * writes without holding the lock, then undoes or retains what failed. LiveSettings::mutex guards
 * the live value, the last seen file state and the Writer's fields. Bytes and file identity are
 * compared before a write, so unchanged text is not rewritten and a foreign edit is copied first.
 */
#include "settings/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "module/module.h"
#include "platform/system.h"
#include "util/unix_time.h"
#include "util/utf8.h"

namespace vesk::settings {
namespace {

using nlohmann::json;

Error parse_error(std::string what) { return Error{"settings file: " + std::move(what)}; }

// --- Reading ------------------------------------------------------------------------------

// Each reader returns false when the value has the wrong type or range.
bool read_count(const json& value, std::uint64_t max, std::uint64_t& out) {
  // Non-negative integers read as unsigned; negative numbers and fractions are refused.
  if (!value.is_number_unsigned()) return false;
  const auto number = value.get<std::uint64_t>();
  // The caller's limit makes a later narrowing cast lossless; out is left untouched on refusal.
  if (number > max) return false;
  out = number;
  return true;
}

// A null float is what the writer produces for a non-finite value; it reads back as the field's default
// so that a file this program wrote always loads.
bool read_float(const json& value, double fallback, double& out) {
  if (value.is_null()) {
    out = fallback;
    return true;
  }
  if (!value.is_number()) return false;
  out = value.get<double>();
  return std::isfinite(out);  // 1e999 is out of range, not infinity
}

bool read_text(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// The url is required and read first; the other members are optional and keep their defaults when
// absent. Unknown keys are ignored, but a known key of the wrong type fails the whole profile, and
// with it the whole file.
Result<ServerProfile> read_profile(const json& object) {
  if (!object.is_object()) return parse_error("server is not an object");
  ServerProfile profile;
  const auto url = object.find("url");
  if (url == object.end()) return parse_error("server without url");
  if (!read_text(*url, profile.url)) return parse_error("url");
  for (const auto& [key, value] : object.items()) {
    bool ok = true;
    if (key == "label") {
      ok = read_text(value, profile.label);
    } else if (key == "last_ok") {
      ok = read_count(value, std::numeric_limits<std::uint64_t>::max(), profile.last_ok);
    } else if (key == "last_latency_ms") {
      ok = read_count(value, std::numeric_limits<std::uint64_t>::max(), profile.last_latency_ms);
    } else if (key == "last_opened") {
      ok = read_count(value, std::numeric_limits<std::uint64_t>::max(), profile.last_opened);
    }
    if (!ok) return parse_error(key);
  }
  return profile;
}

Result<WindowState> read_window(const json& object) {
  if (!object.is_object()) return parse_error("window is not an object");
  const WindowState defaults;
  WindowState window;
  // Both sizes must be present, though either may be null and then takes its default. The
  // maximized and zoom members may be missing.
  if (!object.contains("width") || !object.contains("height")) return parse_error("window size missing");
  for (const auto& [key, value] : object.items()) {
    bool ok = true;
    if (key == "width") {
      ok = read_float(value, defaults.width, window.width);
    } else if (key == "height") {
      ok = read_float(value, defaults.height, window.height);
    } else if (key == "maximized") {
      // The assignment runs only for a boolean, and the comma makes the result true even when the
      // stored value is false.
      ok = value.is_boolean() && (window.maximized = value.get<bool>(), true);
    } else if (key == "zoom") {
      ok = read_float(value, defaults.zoom, window.zoom);
    }
    if (!ok) return parse_error(key);
  }
  return window;
}

// --- Writing ------------------------------------------------------------------------------

void write_text(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Shortest digits that read back to the same value, always with a fractional part (1440.0):
// plain decimals for exponents from -4 to 15, the exponent form beyond (1e-07, 1e+16).
void write_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[400];  // the longest fixed form of a double is 326 characters
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string scientific(buffer, end);
  // The exponent is read from the scientific text to choose the form. For 1440 that text is
  // 1.44e+03, so the exponent is 3, the fixed form gives 1440 and the missing fraction is added as
  // .0.
  const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
  if (value != 0 && (exponent < -4 || exponent >= 16)) {
    out += scientific;
    return;
  }
  end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  out += text;
}

void write_member(std::string& out, int depth, std::string_view key) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  write_text(out, key);
  out += ": ";
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  // A folder opens and reads as empty text: it is no file to read.
  if (std::error_code error; !std::filesystem::is_regular_file(path, error)) return fail("not a file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("unreadable");
  // One byte beyond the limit is requested so that an oversized file can be told from one that
  // fits exactly. With a limit of 10, an 11-byte file fills the buffer and is refused, while a
  // 10-byte file passes.
  std::string text(limit + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early sets the stream's fail and eof bits, which is the normal case here;
  // only bad() means a read error.
  if (file.bad()) return fail("unreadable");
  if (static_cast<std::size_t>(file.gcount()) > limit) return fail("too large");
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

}  // namespace

// --- Server-address rules ------------------------------------------------------------------

Result<url::Url> normalize_server_address(std::string_view text) {
  const std::string_view trimmed = utf8::trim(text);
  if (trimmed.empty()) return fail(std::string(message::EMPTY_ADDRESS));
  std::string address(trimmed);
  // The scheme is added before parsing, because text such as host:8443 could otherwise be read as
  // a scheme named host. Text that already has a scheme keeps it, so http is refused below and not
  // upgraded.
  if (address.find("://") == std::string::npos) address.insert(0, "https://");
  std::optional<url::Url> parsed = url::parse(address);
  if (!parsed) return fail(std::string(message::INVALID_ADDRESS));
  if (parsed->scheme != "https" || !parsed->host || parsed->host->empty() || !parsed->username.empty() ||
      !parsed->password.empty() || parsed->query || parsed->fragment) {
    return fail(std::string(message::HTTPS_ONLY));
  }
  parsed->has_opaque_path = false;
  // A single empty segment stands for the root path, so addresses that differ only by path get the
  // same href.
  parsed->path.assign(1, "");
  return std::move(*parsed);
}

// True only when normalizing changes nothing; an address that lacks its scheme or carries a longer
// path is therefore not canonical.
bool is_canonical_server_url(std::string_view text) {
  const Result<url::Url> normalized = normalize_server_address(text);
  return normalized && normalized->href() == text;
}

Result<url::Url> active_server_url(const Settings& settings) {
  if (settings.active.empty()) return fail(std::string(message::NO_SERVER));
  // The stored text is checked again, since a Settings value need not have come through
  // load_settings.
  return normalize_server_address(settings.active);
}

// Gives the host alone, or host:port when the URL carries a port. The full href serves only when
// there is no host.
std::string default_server_label(const url::Url& server) {
  if (!server.host) return server.href();
  if (server.port) return *server.host + ":" + std::to_string(*server.port);
  return *server.host;
}

// --- File --------------------------------------------------------------------------------

std::optional<std::filesystem::path> resolve_config_dir() {
  std::optional<std::filesystem::path> base = platform::user_config_base();
  if (!base) return std::nullopt;
  return *base / module::APP_IDENTIFIER;
}

// Strict on types and encoding but tolerant of unknown or missing keys, which are skipped or left
// at their defaults. It checks no address, size range or server count; load_settings does that
// afterwards.
Result<Settings> parse_settings(std::string_view text) {
  if (!utf8::is_valid(text)) return parse_error("invalid UTF-8");
  // The JSON reader would skip a byte-order mark; the file is UTF-8 without one.
  if (text.starts_with("\xEF\xBB\xBF")) return parse_error("byte-order mark");
  // Refuse a key given twice in one object, which the JSON reader would otherwise accept.
  std::vector<std::set<std::string>> keys_by_depth;
  bool duplicate_key = false;
  const json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys_by_depth.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys_by_depth.empty()) keys_by_depth.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys_by_depth.empty() && !keys_by_depth.back().insert(parsed.get<std::string>()).second) {
          duplicate_key = true;
        }
        break;
      default:
        break;
    }
    (void)depth;
    // Returning true keeps every value. A duplicate is only flagged here, and the parse is refused
    // once it has finished.
    return true;
  };
  const json root = json::parse(text, watch_keys, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (root.is_discarded()) return parse_error("not JSON");
  if (duplicate_key) return parse_error("key given twice");
  if (!root.is_object()) return parse_error("not an object");

  Settings settings;
  // Zero marks a file that gave no version, in place of the default of a new Settings.
  settings.version = 0;
  for (const auto& [key, value] : root.items()) {
    if (key == "version") {
      std::uint64_t version = 0;
      // The 32-bit maximum is enforced here so that the cast below cannot cut the number.
      if (!read_count(value, std::numeric_limits<std::uint32_t>::max(), version)) return parse_error(key);
      settings.version = static_cast<std::uint32_t>(version);
    } else if (key == "active") {
      if (!read_text(value, settings.active)) return parse_error(key);
    } else if (key == "auto_open") {
      if (!value.is_boolean()) return parse_error(key);
      settings.auto_open = value.get<bool>();
    } else if (key == "servers") {
      if (!value.is_array()) return parse_error(key);
      for (const json& entry : value) {
        Result<ServerProfile> profile = read_profile(entry);
        if (!profile) return fail(profile.error());
        settings.servers.push_back(std::move(profile).value());
      }
    } else if (key == "window") {
      Result<WindowState> window = read_window(value);
      if (!window) return fail(window.error());
      settings.window = window.value();
    }
  }
  return settings;
}

// Builds the text by hand with a fixed key order, indentation and number format. Equal settings
// thus give equal bytes, which write_if_changed relies on to skip needless writes.
Result<std::string> serialize_settings(const Settings& settings) {
  // Invalid UTF-8 is refused before anything is built, because parse_settings would reject the
  // resulting file at the next load.
  if (!utf8::is_valid(settings.active)) return fail(std::string(message::NOT_SERIALIZABLE));
  for (const ServerProfile& profile : settings.servers) {
    if (!utf8::is_valid(profile.url) || !utf8::is_valid(profile.label)) {
      return fail(std::string(message::NOT_SERIALIZABLE));
    }
  }
  std::string out = "{\n";
  write_member(out, 1, "version");
  out += std::to_string(settings.version) + ",\n";
  write_member(out, 1, "active");
  write_text(out, settings.active);
  out += ",\n";
  write_member(out, 1, "auto_open");
  out += settings.auto_open ? "true,\n" : "false,\n";
  write_member(out, 1, "servers");
  if (settings.servers.empty()) {
    out += "[],\n";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < settings.servers.size(); ++i) {
      const ServerProfile& profile = settings.servers[i];
      out += "    {\n";
      write_member(out, 3, "url");
      write_text(out, profile.url);
      out += ",\n";
      write_member(out, 3, "label");
      write_text(out, profile.label);
      out += ",\n";
      write_member(out, 3, "last_ok");
      out += std::to_string(profile.last_ok) + ",\n";
      write_member(out, 3, "last_latency_ms");
      out += std::to_string(profile.last_latency_ms) + ",\n";
      write_member(out, 3, "last_opened");
      out += std::to_string(profile.last_opened) + "\n";
      // JSON allows no comma after the last element, so the final profile closes without one.
      out += i + 1 < settings.servers.size() ? "    },\n" : "    }\n";
    }
    out += "  ],\n";
  }
  write_member(out, 1, "window");
  out += "{\n";
  write_member(out, 2, "width");
  write_float(out, settings.window.width);
  out += ",\n";
  write_member(out, 2, "height");
  write_float(out, settings.window.height);
  out += ",\n";
  write_member(out, 2, "maximized");
  out += settings.window.maximized ? "true,\n" : "false,\n";
  write_member(out, 2, "zoom");
  write_float(out, settings.window.zoom);
  out += "\n  }\n}";
  return out;
}

// Always returns usable settings: a missing or unreadable file yields the defaults, and the values
// that were read are then repaired. The kept_aside and seen outputs are optional, and seen is
// filled only when the file parsed.
Settings load_settings(const std::filesystem::path& config_dir, std::filesystem::path* kept_aside,
                       FileSeen* seen) {
  Settings settings;
  const std::filesystem::path file = config_dir / SETTINGS_FILE;
  // The identity is taken before the contents. If the file is replaced between the two steps, the
  // stored identity is the older one, so the next write sees a difference and keeps a copy.
  const std::optional<platform::FileIdentity> identity = platform::file_identity(file);
  const Result<std::string> text = read_whole_file(file, MAX_SETTINGS_BYTES);
  Result<Settings> parsed = parse_settings(text ? text.value() : std::string());
  if (text && parsed) {
    settings = std::move(parsed).value();
    if (seen) *seen = {identity, text.value()};
  } else if (std::error_code error; std::filesystem::is_regular_file(file, error)) {
    // The defaults apply, but what the user had is kept beside before any save replaces it.
    const std::filesystem::path aside =
        config_dir / (std::string(SETTINGS_FILE) + ".bad-" + std::to_string(unix_now()));
    std::filesystem::rename(file, aside, error);
    if (!error && kept_aside) *kept_aside = aside;
  }

  // Bad entries go before the list is cut, so they do not use up places that valid servers could
  // take.
  std::erase_if(settings.servers, [](const ServerProfile& p) { return !is_canonical_server_url(p.url); });
  if (settings.servers.size() > MAX_SERVERS) settings.servers.resize(MAX_SERVERS);
  for (ServerProfile& profile : settings.servers) {
    profile.label = std::string(utf8::first_chars(profile.label, MAX_LABEL_CHARS));
  }

  WindowState& window = settings.window;
  // Clamping needs no check for NaN in values that were read, since read_float accepts only finite
  // numbers and turns null into the default.
  window.zoom = std::clamp(window.zoom, MIN_ZOOM, MAX_ZOOM);
  window.width = std::clamp(window.width, MIN_WIDTH, MAX_WIDTH);
  window.height = std::clamp(window.height, MIN_HEIGHT, MAX_HEIGHT);

  // The legacy sources are tried only when no valid server remains. A readable UTF-8 legacy file
  // wins over the environment variable, even if its text then proves not to be an address.
  if (settings.servers.empty()) {
    std::optional<std::string> legacy;
    Result<std::string> legacy_text = read_whole_file(config_dir / LEGACY_FILE, MAX_SETTINGS_BYTES);
    if (legacy_text && utf8::is_valid(legacy_text.value())) {
      legacy = std::move(legacy_text).value();
    } else if (std::optional<std::string> variable =
                   platform::environment_variable(std::string(LEGACY_VARIABLE));
               variable && utf8::is_valid(*variable)) {
      legacy = std::move(variable);
    }
    if (legacy) {
      if (Result<url::Url> server = normalize_server_address(*legacy)) {
        settings.servers.push_back({server->href(), default_server_label(server.value()), 0, 0, 0});
        settings.active = server->href();
      }
    }
  }

  // From here on, active is either empty with no servers or the URL of a listed one; a stale
  // choice falls back to the first server.
  if (settings.servers.empty()) {
    settings.active.clear();
  } else if (std::none_of(settings.servers.begin(), settings.servers.end(),
                          [&](const ServerProfile& p) { return p.url == settings.active; })) {
    settings.active = settings.servers.front().url;
  }
  // Whatever version the file held, the value in memory, and so the next save, carries 1.
  settings.version = 1;
  return settings;
}

namespace {

// The text goes to a temporary file first, and the replacement is tried only if that write
// succeeded. A failed write thus leaves the settings file itself untouched.
Result<void> write_settings_text(const std::filesystem::path& config_dir, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(config_dir, error);
  if (error || !std::filesystem::is_directory(config_dir, error)) {
    return fail(std::string(message::DIRECTORY_UNAVAILABLE));
  }
  const std::filesystem::path temporary = config_dir / SETTINGS_TEMP_FILE;
  if (!platform::write_file_durably(temporary, text) ||
      !platform::replace_file(temporary, config_dir / SETTINGS_FILE)) {
    return fail(std::string(message::NOT_SAVED));
  }
  return {};
}

struct WriteOutcome {
  // Stays a success when nothing needed writing; the written flag tells the two cases apart.
  Result<void> saved;
  bool written = false;
  std::string changed_copy;  // file name of another program's version kept beside
};

// Saves unless the file already holds these bytes. A file that another program changed since
// `seen` is kept beside under a name of its own before it is replaced.
WriteOutcome write_if_changed(const std::filesystem::path& config_dir, const Settings& settings,
                              FileSeen& seen) {
  WriteOutcome outcome;
  Result<std::string> text = serialize_settings(settings);
  if (!text) {
    outcome.saved = fail(text.error());
    return outcome;
  }
  const std::filesystem::path file = config_dir / SETTINGS_FILE;
  const std::optional<platform::FileIdentity> current = platform::file_identity(file);
  // Both tests are needed: equal bytes alone would miss a foreign edit, and an equal identity
  // alone would skip a real change.
  if (current == seen.identity && seen.bytes == text.value()) return outcome;
  // A file that has vanished has nothing to keep and is simply written again. One that exists
  // without having been seen, such as a rejected file that could not be renamed, counts as
  // foreign.
  if (current && current != seen.identity) {
    const std::string base = std::string(SETTINGS_FILE) + ".changed-" + std::to_string(unix_now());
    // The first name has no suffix and later ones run from -2 to -20, so several copies made in
    // the same second can stand side by side.
    for (int attempt = 1; attempt <= 20 && outcome.changed_copy.empty(); ++attempt) {
      const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
      if (platform::keep_copy(file, config_dir / name)) outcome.changed_copy = name;
    }
    if (outcome.changed_copy.empty()) {  // never replace what cannot be kept
      outcome.saved = fail(std::string(message::NOT_SAVED));
      return outcome;
    }
  }
  outcome.saved = write_settings_text(config_dir, text.value());
  if (outcome.saved) {
    outcome.written = true;
    // The identity is read again after the replacement, so this program's own write is not taken
    // for a foreign edit next time.
    seen = {platform::file_identity(file), std::move(text).value()};
  }
  return outcome;
}

}  // namespace

// --- The writer ----------------------------------------------------------------------------

struct Writer {
  struct Waiting {
    std::optional<Settings> before;  // set: a Save::Now change, undone when its write fails
    // The live value just after this change; undo_change compares against it to see whether a
    // later change has overwritten a field.
    Settings after;
    Saved done;
  };

  // Started by the first submit or by a flush that has work, so settings that never change need no
  // thread.
  std::thread thread;
  std::condition_variable wake;
  bool stopping = false;
  std::uint64_t changes = 0;  // changes submitted so far
  std::uint64_t covered = 0;  // changes in the last copy taken for writing
  bool coalesced = false;     // Save::Soon changes not yet in a copy being written
  bool unsaved = false;       // a failed write left coalesced changes that only memory holds
  // True while the lock is released for disk work. It lets flush_settings wait for a write whose
  // changes already count as covered.
  bool writing = false;
  // The earliest time the next write may start, cleared whenever a copy is taken.
  std::optional<std::chrono::steady_clock::time_point> due;
  std::vector<Waiting> waiting;
  // Counts real file replacements; a save that found identical bytes does not add to it.
  std::uint64_t written = 0;
  std::string changed_copy;

  // Something to write now or when due; changes kept after a failure wait for a new change, a
  // flush or the end.
  bool has_work() const { return covered < changes || !waiting.empty() || (unsaved && (due || stopping)); }
};

namespace {

// The writer thread's loop, which holds the lock except while waiting, writing or running
// callbacks. After each wake it tests the state afresh, so spurious wake-ups do no harm. It
// returns only when stopping is set and no work is left.
void run_writer(LiveSettings& live) {
  Writer& writer = *live.writer;
  std::unique_lock lock(live.mutex);
  for (;;) {
    if (!writer.has_work()) {
      if (writer.stopping) return;
      writer.wake.wait(lock);
      continue;
    }
    // Stopping overrides the delay, so coalesced changes are written at once when the program
    // ends. An earlier due time set by submit also wakes this wait and is read on the next turn.
    if (!writer.stopping && writer.due && std::chrono::steady_clock::now() < *writer.due) {
      writer.wake.wait_until(lock, *writer.due);
      continue;
    }
    // The copy and the bookkeeping below are taken under one lock. A change submitted during the
    // write raises changes above covered again and so gets a write of its own.
    const Settings copy = live.value;
    // Changes left over from an earlier failure are part of this copy too, so another failure must
    // keep them marked as unsaved.
    const bool coalesced = writer.coalesced || writer.unsaved;
    writer.covered = writer.changes;
    writer.coalesced = writer.unsaved = false;
    writer.due.reset();
    writer.writing = true;
    std::vector<Writer::Waiting> batch = std::exchange(writer.waiting, {});
    FileSeen seen = live.file;
    lock.unlock();

    WriteOutcome outcome = write_if_changed(live.config_dir, copy, seen);

    lock.lock();
    writer.writing = false;
    if (outcome.saved) {
      // The seen state advances only on success, so a failed write leaves the old basis for
      // spotting foreign edits.
      live.file = std::move(seen);
      if (outcome.written) ++writer.written;
      if (!outcome.changed_copy.empty()) writer.changed_copy = outcome.changed_copy;
    } else {
      // Undoing runs from newest to oldest. If active went from A to B and then to C, the first
      // step restores B and the second A; in the other order the older change would no longer
      // match C, and B would remain.
      for (auto change = batch.rbegin(); change != batch.rend(); ++change) {
        if (change->before) live.value = undo_change(std::move(live.value), *change->before, change->after);
      }
      // At the end there is no later chance: what failed then is given up.
      writer.unsaved = coalesced && !writer.stopping;
    }
    lock.unlock();
    // Callbacks run on this thread without the lock, so they may read the settings again. Each
    // success receives the written copy, which can include changes made after its own.
    for (Writer::Waiting& change : batch) {
      if (!change.done) continue;
      change.done(outcome.saved ? Result<Settings>(copy) : Result<Settings>(fail(outcome.saved.error())));
    }
    writer.wake.notify_all();
    lock.lock();
  }
}

void start_writer(LiveSettings& live) {
  // Called with the mutex held, so two callers cannot both start a thread.
  if (!live.writer->thread.joinable()) live.writer->thread = std::thread(run_writer, std::ref(live));
}

}  // namespace

LiveSettings::LiveSettings() : writer(std::make_unique<Writer>()) {}

LiveSettings::~LiveSettings() {
  {
    std::lock_guard lock(mutex);
    // Set under the mutex, so the writer cannot miss it between testing its state and going to
    // sleep.
    writer->stopping = true;
  }
  writer->wake.notify_all();
  // Joining waits for the final write and its callbacks, which still use the members of this
  // object.
  if (writer->thread.joinable()) writer->thread.join();
}

namespace detail {

// Expects the mutex to be held and live.value to contain the change already, with before as the
// value it replaced. It releases the lock before waking the writer.
void submit(LiveSettings& live, std::unique_lock<std::mutex>& lock, Settings before, Save when, Saved done) {
  Writer& writer = *live.writer;
  ++writer.changes;
  const auto now = std::chrono::steady_clock::now();
  // Coalesced changes are due a fixed time after the first one, however many follow.
  const auto due = when == Save::Now ? now : now + live.coalesce;
  // The due time only moves earlier. With a delay of 500 ms, changes at 0 and 200 ms are both
  // written at 500, and a Save::Now at 300 brings the write forward to 300 for all of them.
  if (!writer.due || due < *writer.due) writer.due = due;
  if (when == Save::Soon) writer.coalesced = true;
  if (when == Save::Now || done) {
    // A Save::Soon change queues only for its callback and has no before, so a failed write
    // reports the error but leaves the change in memory.
    writer.waiting.push_back({when == Save::Now ? std::optional<Settings>(std::move(before)) : std::nullopt,
                              live.value, std::move(done)});
  }
  start_writer(live);
  lock.unlock();
  writer.wake.notify_all();
}

void refuse(std::unique_lock<std::mutex>& lock, const Saved& done, std::string message) {
  // The lock is released first so that the callback can use the settings without a deadlock.
  lock.unlock();
  if (done) done(fail(std::move(message)));
}

}  // namespace detail

// Blocks until the writer has tried to save everything submitted so far. A failed attempt also
// ends the wait, so returning does not prove that the file was written. It must not be called from
// a Saved callback, which runs on the very thread it would wait for.
void flush_settings(LiveSettings& live) {
  std::promise<void> flushed;
  {
    std::unique_lock lock(live.mutex);
    Writer& writer = *live.writer;
    if (!writer.has_work() && !writer.unsaved && !writer.writing) return;
    writer.due = std::chrono::steady_clock::now();
    // The queued entry makes has_work true, which also retries changes left by an earlier failure.
    // It has no before, so there is nothing to undo.
    writer.waiting.push_back(
        {std::nullopt, live.value, [&flushed](const Result<Settings>&) { flushed.set_value(); }});
    start_writer(live);
  }
  live.writer->wake.notify_all();
  flushed.get_future().wait();
}

std::string take_changed_copy(LiveSettings& live) {
  std::lock_guard lock(live.mutex);
  // Reading clears the name, so each kept copy is reported at most once.
  return std::exchange(live.writer->changed_copy, "");
}

std::uint64_t files_written(const LiveSettings& live) {
  std::lock_guard lock(live.mutex);
  return live.writer->written;
}

// Reverts one change field by field, and only where that change altered the field and its value
// still stands. The server list counts as one field: if a later change touched any profile, the
// whole list stays.
Settings undo_change(Settings live, const Settings& before, const Settings& after) {
  const auto restore = [](auto& now, const auto& was, const auto& became) {
    if (was != became && now == became) now = was;
  };
  restore(live.version, before.version, after.version);
  restore(live.active, before.active, after.active);
  restore(live.auto_open, before.auto_open, after.auto_open);
  restore(live.servers, before.servers, after.servers);
  restore(live.window, before.window, after.window);
  return live;
}

Settings settings_snapshot(const LiveSettings& live) {
  std::lock_guard lock(live.mutex);
  // With the poisoned flag set, callers get plain defaults instead of the live value.
  if (live.poisoned) return Settings{};
  return live.value;
}

}  // namespace vesk::settings
