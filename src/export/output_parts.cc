#include "export/output_parts.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/error.h"
#include "platform/paths.h"

namespace krx {

namespace {

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(
      std::filesystem::symlink_status(FileSystemPath(path), error));
}

void RemoveFile(const std::string& path) noexcept {
  std::error_code error;
  std::filesystem::remove(FileSystemPath(path), error);
}

std::string WithSeparators(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

}  // namespace

OutputParts::OutputParts(std::string path, bool overwrite, std::uint64_t limit)
    : path_(std::move(path)), overwrite_(overwrite), limit_(limit) {
  staged_.push_back(StagedOutputFile::Create(path_, overwrite_));
  names_.push_back(path_);
}

OutputParts::OutputParts(Writer& stream, std::uint64_t limit, std::string_view format)
    : stream_(&stream), format_(format), limit_(limit) {}

bool OutputParts::TakesParts(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(FileSystemPath(path), error);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

// The staged parts go unless committed.
OutputParts::~OutputParts() = default;

std::string OutputParts::PartName(std::string_view path, std::size_t number) {
  if (number <= 1) return std::string(path);
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= name) dot = path.size();
  return std::string(path.substr(0, dot)) + "-" + std::to_string(number) +
         std::string(path.substr(dot));
}

void OutputParts::Sink(std::string_view bytes) {
  if (stream_ != nullptr) {
    // Refused before a byte reaches the stream: a half could not be imported.
    if (buffered_.size() + bytes.size() > limit_) {
      throw Error::Usage("the " + format_ + " output passes " + WithSeparators(limit_) +
                         " bytes, the most its importer takes in one file: give -o FILE to "
                         "have it written as several files");
    }
    buffered_.append(bytes);
    return;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (escaped_) {
      escaped_ = false;
    } else if (quoted_) {
      if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        quoted_ = false;
      }
    } else if (c == '"') {
      quoted_ = true;
    } else if (c == '\n') {
      record_.append(bytes.substr(from, i + 1 - from));
      from = i + 1;
      EndRecord();
    }
  }
  record_.append(bytes.substr(from));
}

void OutputParts::OpenPart() {
  const std::string name = PartName(path_, staged_.size() + 1);
  staged_.push_back(StagedOutputFile::Create(name, overwrite_));
  names_.push_back(name);
  staged_.back().writer().Write(*header_);
  part_bytes_ = header_->size();
  part_records_ = 0;
}

void OutputParts::EndRecord() {
  if (!header_) {
    header_ = std::move(record_);
    record_.clear();
    staged_.back().writer().Write(*header_);
    part_bytes_ = header_->size();
    return;
  }
  if (part_records_ > 0 && part_bytes_ + record_.size() > limit_) OpenPart();
  staged_.back().writer().Write(record_);
  part_bytes_ += record_.size();
  if (++part_records_ == 1 && part_bytes_ > limit_) {
    warnings_.push_back("\"" + names_.back() + "\" is " + WithSeparators(part_bytes_) +
                        " bytes, more than the " + WithSeparators(limit_) +
                        " its importer takes: one movie's texts alone are longer");
  }
  record_.clear();
}

void OutputParts::Finish() {
  Flush();
  if (stream_ != nullptr) {
    stream_->Write(buffered_);
    stream_->Flush();
    return;
  }
  if (!record_.empty()) EndRecord();  // a last record without its line end
}

void OutputParts::Commit() {
  if (stream_ != nullptr) return;
  std::size_t published = 0;
  try {
    for (StagedOutputFile& part : staged_) {
      part.Commit();
      ++published;
    }
  } catch (...) {
    // New files only: a file that a part replaced is not there to put back.
    if (!overwrite_) {
      for (std::size_t i = 0; i < published; ++i) RemoveFile(names_[i]);
    }
    throw;
  }
  for (std::size_t number = staged_.size() + 1;; ++number) {
    const std::string name = PartName(path_, number);
    if (!IsRegularFile(name)) break;
    if (overwrite_) {
      RemoveFile(name);
    } else {
      warnings_.push_back("\"" + name +
                          "\" is left from an earlier export and is not part of this one; "
                          "--overwrite removes it");
    }
  }
}

}  // namespace krx
