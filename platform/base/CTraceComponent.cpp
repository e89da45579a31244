/*
 * Turns trace calls into single text lines and hands each one to CTraceManager::writeLine. The
 * recording methods check isOn before they format anything, build one text from their arguments
 * and pass it to write, which puts time, thread id, component name, category and trace point id in
 * front. recordValues and write check no level, so their callers must do it first. Lines are built
 * in local strings, and the cached time text is per thread, so formatting takes no lock here.
 */
#include "platform/base/CTraceComponent.h"

#include <unistd.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/base/CTraceManager.h"
#include "platform/base/Clock.h"

namespace dorv_base {

namespace {

// Appends a record's text so that it stays on one line: line ends become "\n", other
// control characters '?'; one final line end of the text is dropped. The runs between
// them go in whole.
void append_one_line(std::string &out, std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // `run` marks the start of the text not yet copied. "a\tb\x01c" is copied as "a\tb", then "?",
  // then "c".
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing as negative
    // and turning into '?'.
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') continue;
    out.append(text, run, at - run);
    out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "?";
    run = at + 1;
  }
  out.append(text, run, text.size() - run);
}

template <class Number>
void append_number(std::string &out, Number value) {
  // The longest 64-bit integer takes 20 characters, so to_chars has room and its error code needs
  // no check.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// "%Y-%m-%d %H:%M:%S.%06ld" in UTC. The text of the second is kept per thread: records
// come many to a second.
void append_time(std::string &out) {
  using namespace std::chrono;
  const Clock::TimePoint now = processClock().now();
  const time_t seconds = system_clock::to_time_t(time_point_cast<system_clock::duration>(now));
  const long micros = static_cast<long>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000);
  thread_local struct {
    bool made = false;
    time_t seconds = 0;
    char text[40] = {};
    std::size_t length = 0;
  } second;
  // `made` tells an empty cache from one that holds second 0.
  if (!second.made || second.seconds != seconds) {
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    second.length = std::strftime(second.text, sizeof second.text, "%Y-%m-%d %H:%M:%S", &parts);
    second.seconds = seconds;
    second.made = true;
  }
  out.append(second.text, second.length);
  char fraction[7];
  // A time before 1970 leaves a negative remainder, whose digits would come out below '0'.
  long rest = micros < 0 ? 0 : micros;
  // Filled from the right so that leading zeros stay: 1234 microseconds become ".001234".
  for (int at = 6; at > 0; --at, rest /= 10) fraction[at] = static_cast<char>('0' + rest % 10);
  fraction[0] = '.';
  out.append(fraction, sizeof fraction);
}

}  // namespace

CTraceComponent::CTraceComponent(std::string name, const TraceCategory *categories, unsigned count)
    : name_(std::move(name)) {
  // Ids index the array directly; newComponent has checked them against MAX_CATEGORIES. For a
  // repeated id the last name stays.
  for (unsigned k = 0; k < count; ++k) categoryNames_[categories[k].id] = categories[k].name;
}

void CTraceComponent::recordf(unsigned category, unsigned level, unsigned id, const char *format, ...) {
  if (!isOn(category, level)) return;
  va_list args;
  va_start(args, format);
  // The measuring pass uses up `args`, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  // An empty result or a format error (negative n) still writes a record, with an empty text.
  if (n > 0) {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<size_t>(n));
  }
  va_end(again);
  write(category, id, text);
}

void CTraceComponent::recordError(const char *function, unsigned line, const char *file, const cu_error_t *error) {
  if (!isOn(0, 1)) return;
  char position[64];
  // The longest result has 44 characters, so nothing is cut. A null error shows as id 0 with an
  // empty message.
  std::snprintf(position, sizeof position, ":%u error %d (0x%x): ", line, cu_get_error_id_1(error),
                static_cast<unsigned>(cu_get_error_id_1(error)));
  std::string text = function ? function : "(function)";
  text += ' ';
  text += file ? file : "(file)";
  text += position;
  text += cu_get_errmsg_1(error);
  write(0, 0, text);
}

void CTraceComponent::recordValues(unsigned category, unsigned id, std::initializer_list<TraceValue> values) {
  std::string text;
  for (const TraceValue &v : values) {
    if (!text.empty()) text += ' ';
    v.appendTo(text);
  }
  write(category, id, text);
}

void CTraceComponent::write(unsigned category, unsigned id, std::string_view text) {
  std::string line;
  line.reserve(64 + text.size());
  append_time(line);
  line += " [";
  append_number(line, static_cast<long>(gettid()));
  line += "] ";
  line += name_;
  line += ':';
  if (categoryNames_[category].empty())
    append_number(line, category);
  else
    line += categoryNames_[category];
  line += ' ';
  append_number(line, id);
  line += ' ';
  append_one_line(line, text);
  line += '\n';
  CTraceManager::writeLine(line);
}

}  // namespace dorv_base
