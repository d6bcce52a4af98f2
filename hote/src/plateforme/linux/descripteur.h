#pragma once
// A file descriptor that closes itself, and the write that puts every byte through one.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

namespace tavisen::plateforme::detail_linux {

// Closes on every path out; close() itself is checked where it matters, by fermer().
class Descripteur {
 public:
  explicit Descripteur(int fd = -1) : fd_(fd) {}
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
  Descripteur& operator=(Descripteur&& autre) noexcept {
    if (this != &autre) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(autre.fd_, -1);
    }
    return *this;
  }
  ~Descripteur() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valide() const { return fd_ >= 0; }
  // close() can report a write the kernel failed to complete: its answer counts.
  int fermer() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// 0 once every byte is written, else the errno of the failure.
inline int ecrire_tout(int fd, std::span<const std::uint8_t> octets) {
  std::size_t ecrit = 0;
  while (ecrit < octets.size()) {
    const ssize_t n = ::write(fd, octets.data() + ecrit, octets.size() - ecrit);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    ecrit += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace tavisen::plateforme::detail_linux
