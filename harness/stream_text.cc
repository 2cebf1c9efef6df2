/*
 * StreamCapture takes a run's output in pieces, holding raw bytes in memory until they pass
 * in_memory_, then writing them to an unlinked file while a Utf8Decoder turns each piece into text
 * and records the text's size, head and tail. finish yields a StreamText that either holds its
 * text or shares the spilled file. Reading a spilled stream back decodes it again in 64 KiB
 * pieces, so checks and shown never need the whole text at once.
 */
#include "harness/stream_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "harness/text.h"
#include "process/fd.h"
#include "runner/display.h"
#include "runner/utf8.h"

namespace harness {

/// A stream too large to hold: its raw bytes in an unlinked file, and what
/// a message needs of its text.
struct SpilledStream {
  // Raw bytes, not text; read back with pread at explicit offsets, so copies sharing it never move
  // a shared position.
  process::Fd file;
  std::uint64_t raw_size = 0;
  std::uint64_t text_size = 0;
  /// The first and the last `kShownStreamBytes` bytes of the text, at least.
  std::string text_head;
  // After finish, once the text is longer than 2 * kShownStreamBytes, this is exactly its last
  // 8192 bytes, which shown relies on.
  std::string text_tail;
};

namespace {

// Read back in pieces of this size: memory stays flat whatever the stream.
constexpr std::size_t kPieceBytes = 64 * 1024;

[[noreturn]] void fail_call(const std::string& call, int err) {
  throw std::runtime_error(call + ": " + std::strerror(err));
}

/// Keeps the last `keep` bytes of what is added, trimming now and then.
void keep_last(std::string& kept, std::string_view added, std::size_t keep) {
  kept += added;
  // Trimming only past twice keep makes erasing rare: the result lies between keep and 2 * keep
  // bytes, so callers trim for exactly keep.
  if (kept.size() > 2 * keep) kept.erase(0, kept.size() - keep);
}

void trim_to_last(std::string& kept, std::size_t keep) {
  if (kept.size() > keep) kept.erase(0, kept.size() - keep);
}

// Only A-Z change; bytes from 0x80 up are left alone, so multi-byte sequences pass through
// unchanged.
void lowercase_in_place(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

process::Fd open_spill_file() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  // Unlinked from the start: it goes when the last descriptor closes, on
  // every path, and no tool can find it in the sandbox.
  process::Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.valid()) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR) fail_call("open O_TMPFILE in " + dir, errno);
  // A file system without O_TMPFILE: a named file, unlinked at once.
  std::string name = dir + "/vorn-stream-XXXXXX";
  fd.reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) fail_call("mkostemp " + name, errno);
  if (::unlink(name.c_str()) != 0) fail_call("unlink " + name, errno);
  return fd;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_call("write", errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void Utf8Decoder::feed(std::string_view bytes, std::string& text) {
  std::string joined;
  if (!held_.empty()) {
    joined = std::move(held_) + std::string(bytes);
    held_.clear();
    bytes = joined;
  }
  text.reserve(text.size() + bytes.size());
  while (!bytes.empty()) {
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    text.append(bytes.substr(0, ascii));
    bytes.remove_prefix(ascii);
    if (bytes.empty()) break;
    const runner::Utf8Unit unit = runner::decode_utf8(bytes);
    if (!unit.valid && unit.length == bytes.size()) {
      // It ran out of bytes: what follows decides what this is.
      held_ = std::string(bytes);
      return;
    }
    if (unit.valid) {
      text.append(bytes.substr(0, unit.length));
    } else {
      // An invalid sequence becomes one replacement character and decoding resumes after its
      // unit.length bytes.
      text += runner::kReplacementCharacter;
    }
    bytes.remove_prefix(unit.length);
  }
}

void Utf8Decoder::finish(std::string& text) {
  text += runner::utf8_lossy(held_);
  held_.clear();
}

std::uint64_t StreamText::size() const { return spilled_ ? spilled_->text_size : text_.size(); }

void StreamText::for_each_piece(const std::function<bool(std::string_view)>& take) const {
  if (!spilled_) {
    if (!lowercase_) {
      take(text_);
      return;
    }
    std::string lower = text_;
    lowercase_in_place(lower);
    take(lower);
    return;
  }
  Utf8Decoder decoder;
  std::string buffer(kPieceBytes, '\0');
  std::string text;
  std::uint64_t offset = 0;
  // Each read is fed to one decoder, and the final zero-byte read flushes it, so every piece
  // handed to take holds whole characters.
  for (bool more = true; more;) {
    const ssize_t n = ::pread(spilled_->file.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_call("pread", errno);
    text.clear();
    if (n == 0) {
      decoder.finish(text);
      more = false;
    } else {
      offset += static_cast<std::uint64_t>(n);
      decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), text);
    }
    if (lowercase_) lowercase_in_place(text);
    // A piece that decoded to nothing, because it was all held back, is skipped; take returning
    // false stops reading.
    if (!text.empty() && !take(text)) return;
  }
}

std::string StreamText::text() const {
  std::string whole;
  for_each_piece([&](std::string_view piece) {
    whole += piece;
    return true;
  });
  return whole;
}

std::string StreamText::shown() const {
  if (!spilled_) {
    if (!lowercase_) return runner::both_ends(text_, kShownStreamBytes);
    std::string lower = text_;
    lowercase_in_place(lower);
    return runner::both_ends(lower, kShownStreamBytes);
  }
  // The cuts `both_ends` would make in the whole text, made in its two ends.
  const SpilledStream& s = *spilled_;
  // text_head holds at least 8192 bytes of text, so a text this short is all in it and takes the
  // in-memory path.
  if (s.text_size <= 2 * kShownStreamBytes) {
    // Short enough that its head holds all of it.
    StreamText whole(s.text_head);
    whole.lowercase_ = lowercase_;
    return whole.shown();
  }
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  // The head is cut at 2048 bytes, moved back to a character start; the tail cut starts 2048 bytes
  // before the end, moved forward.
  std::size_t head = kShownStreamBytes / 2;
  while (head > 0 && continuation(s.text_head[head])) --head;
  const std::uint64_t tail_origin = s.text_size - s.text_tail.size();
  std::size_t tail_start = s.text_tail.size() - kShownStreamBytes / 2;
  while (tail_start < s.text_tail.size() && continuation(s.text_tail[tail_start])) ++tail_start;
  std::string head_text = s.text_head.substr(0, head);
  std::string tail_text = s.text_tail.substr(tail_start);
  if (lowercase_) {
    lowercase_in_place(head_text);
    lowercase_in_place(tail_text);
  }
  // The third argument is the bytes between the two cuts. With text_size 100000, a tail of 8192
  // and cuts at 2048 and 6144: 91808 + 6144 - 2048 = 95904.
  return runner::both_ends(head_text, tail_text, tail_origin + tail_start - head);
}

StreamText StreamText::ascii_lowercase() const {
  StreamText lower = *this;
  lower.lowercase_ = true;
  return lower;
}

// Pieces hold whole characters, so multi-byte white space is never split between trims; reading
// stops at the first piece with anything left, and a stream with no pieces stays blank.
bool is_blank(const StreamText& stream) {
  bool blank = true;
  stream.for_each_piece([&](std::string_view piece) {
    blank = trim_unicode_whitespace(piece).empty();
    return blank;
  });
  return blank;
}

bool contains(const StreamText& stream, std::string_view piece) {
  if (piece.empty()) return true;
  bool found = false;
  // Keeps the last piece.size() - 1 bytes, the longest end a match could start in and still need
  // the next piece: 5 bytes for "SemVer".
  std::string window;  // the end of the text so far that a match may start in
  stream.for_each_piece([&](std::string_view text) {
    window += text;
    found = window.find(piece) != std::string::npos;
    trim_to_last(window, piece.size() - 1);
    return !found;
  });
  return found;
}

StreamCapture::StreamCapture(std::string name, std::uint64_t limit, std::size_t in_memory)
    : name_(std::move(name)), limit_(limit), in_memory_(std::max(in_memory, kShownStreamBytes)) {}

StreamCapture::~StreamCapture() = default;

void StreamCapture::append(std::string_view bytes) {
  size_ += bytes.size();
  // The size includes the bytes that break the limit, and none of them are kept: 6000 then 6000
  // against 10000 reports 12000.
  if (size_ > limit_) {
    throw std::runtime_error(name_ + " reached " + std::to_string(size_) + " bytes, past the limit of " +
                             std::to_string(limit_) + " bytes; the run was killed");
  }
  if (raw_head_.size() < kShownStreamBytes) {
    raw_head_.append(bytes.substr(0, kShownStreamBytes - raw_head_.size()));
  }
  keep_last(raw_tail_, bytes, kShownStreamBytes);
  if (!spilled_) {
    memory_.append(bytes);
    if (memory_.size() > in_memory_) spill();
    return;
  }
  write_all(spilled_->file.get(), bytes);
  std::string text;
  decoder_.feed(bytes, text);
  spilled_->text_size += text.size();
  if (spilled_->text_head.size() < 2 * kShownStreamBytes) spilled_->text_head += text.substr(0, 2 * kShownStreamBytes);
  keep_last(spilled_->text_tail, text, 2 * kShownStreamBytes);
}

// spilled_ is set before append(held), so the re-append takes the file path and rebuilds the raw
// head and tail that were cleared.
void StreamCapture::spill() {
  auto spilled = std::make_shared<SpilledStream>();
  spilled->file = open_spill_file();
  spilled_ = std::move(spilled);
  const std::string held = std::move(memory_);
  memory_.clear();
  memory_.shrink_to_fit();
  // Counted again by `append`'s bookkeeping below, so take it off first.
  size_ -= held.size();
  raw_head_.clear();
  raw_tail_.clear();
  append(held);
}

std::string StreamCapture::raw_tail() const {
  // A stream of up to 4096 bytes is all in raw_head, so its tail is empty rather than a repeat.
  if (size_ <= kShownStreamBytes) return {};
  std::string tail = raw_tail_;
  trim_to_last(tail, kShownStreamBytes);
  return tail;
}

StreamText StreamCapture::finish() {
  if (!spilled_) {
    if (runner::is_valid_utf8(memory_)) return StreamText(std::move(memory_));
    return StreamText(runner::utf8_lossy(memory_));
  }
  std::string text;
  decoder_.finish(text);
  spilled_->text_size += text.size();
  if (spilled_->text_head.size() < 2 * kShownStreamBytes) spilled_->text_head += text;
  keep_last(spilled_->text_tail, text, 2 * kShownStreamBytes);
  // Flushes bytes the decoder held, then trims the tail to exactly 8192 bytes.
  trim_to_last(spilled_->text_tail, 2 * kShownStreamBytes);
  // The file closes when the last StreamText sharing it is destroyed.
  return StreamText(std::shared_ptr<const SpilledStream>(std::move(spilled_)));
}

}  // namespace harness
