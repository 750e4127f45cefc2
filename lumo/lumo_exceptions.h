// The exception classes shared by every unit of the library and the program.
// Every failure is raised as one of these with a fixed English message.
#pragma once

#include <stdexcept>
#include <string>

namespace lumo {

// The root of all of Quillmere's own exceptions.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that cannot be read as the value asked for (a number, a UUID, ...).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Stream failures: a stream error (no memory for a memory stream), under it a
// file-stream error (a file cannot be opened or created) and a filer error
// (an exact-count read or write fails).
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EFileStreamError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};
class EFCreateError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};
class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};
class EWriteError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

// An operating-system call failed; carries the system's error code.
class EOSError : public Exception {
 public:
  EOSError(const std::string& message, int errorCode) : Exception(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

}  // namespace lumo
