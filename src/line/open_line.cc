#include "line/open_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quipwall {
namespace {

constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;

/// The failure of `operation` on `what` (empty: the caller names it), in
/// the system's words for `errno_value`.
RunTimeFailure LineFailure(std::string_view operation, std::string what, int errno_value) {
  RunTimeFailure failure;
  failure.code = RunTimeErrorFromErrno(errno_value);
  failure.operation = std::string(operation);
  failure.host_path = std::move(what);
  failure.reason = std::strerror(errno_value);
  return failure;
}

speed_t SpeedFor(std::int32_t baud) {
  struct Rate {
    std::int32_t baud;
    speed_t speed;
  };
  constexpr std::array<Rate, 13> kRates = {{{300, B300},
                                            {600, B600},
                                            {1200, B1200},
                                            {2400, B2400},
                                            {4800, B4800},
                                            {9600, B9600},
                                            {19200, B19200},
                                            {38400, B38400},
                                            {57600, B57600},
                                            {115200, B115200},
                                            {230400, B230400},
                                            {460800, B460800},
                                            {921600, B921600}}};
  for (const Rate& rate : kRates) {
    if (rate.baud == baud) return rate.speed;
  }
  return B0;
}

void SetFraming(termios& settings, int data_bits, int parity, std::int32_t baud) {
  if (data_bits >= 5 && data_bits <= 8) {
    constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
    settings.c_cflag =
        (settings.c_cflag & ~tcflag_t{CSIZE}) | kSizes[static_cast<std::size_t>(data_bits - 5)];
  }
  settings.c_cflag &= ~tcflag_t{PARENB | PARODD};
  if (parity == 1) settings.c_cflag |= PARENB | PARODD;
  if (parity == 2) settings.c_cflag |= PARENB;
  const speed_t speed = SpeedFor(baud);
  if (speed != B0) {
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
  }
}

/// Turns Nagle's algorithm off on a TCP socket, so that the last small
/// write of a screen leaves at once instead of waiting for the caller's
/// delayed acknowledgement. Returns the setting found, to be put back when
/// the host gets the socket back; -1 for a descriptor that is no TCP
/// socket (a pipe, a terminal, a local socket), left as it is.
int SendWithoutDelay(int fd) {
  int found = 0;
  socklen_t size = sizeof found;
  if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &found, &size) != 0) return -1;
  const int on = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return -1;
  return found;
}

bool PolledHangUp(int fd, short events) {
  pollfd watched = {fd, events, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & kHangUpEvents) != 0;
}

}  // namespace

struct OpenLine::TtyState {
  termios found = {};
  bool have_modem_lines = false;
  int modem_lines_found = 0;
  /// The carrier-detect line decides only where the device has modem lines
  /// and the host has not told the driver to ignore them with CLOCAL.
  bool carrier_from_modem = false;
};

OpenLine::OpenLine(UniqueFd owned, int read_fd, int write_fd)
    : owned_(std::move(owned)), read_fd_(read_fd), write_fd_(write_fd) {}

Result<std::unique_ptr<OpenLine>> OpenLine::OpenDevice(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    return Result<std::unique_ptr<OpenLine>>::Failure(LineFailure("open", path, errno));
  }
  const int raw = fd.get();
  std::unique_ptr<OpenLine> line(new OpenLine(std::move(fd), raw, raw));
  line->InspectTty();
  return line;
}

// The host's descriptors are made non-blocking for the visit (their status
// flags are shared with the host) and given back as found at the end.
Result<std::unique_ptr<OpenLine>> OpenLine::Adopt(int read_fd, int write_fd) {
  const auto failed = [](int errno_value) {
    return Result<std::unique_ptr<OpenLine>>::Failure(LineFailure("open", {}, errno_value));
  };
  if (read_fd < 0 || write_fd < 0) return failed(EBADF);
  const int read_flags = fcntl(read_fd, F_GETFL);
  if (read_flags < 0) return failed(errno);
  const int write_flags = fcntl(write_fd, F_GETFL);
  if (write_flags < 0) return failed(errno);
  std::unique_ptr<OpenLine> line(new OpenLine(UniqueFd(), read_fd, write_fd));
  line->saved_read_ = {read_fd, read_flags};
  line->saved_write_ = {write_fd, write_flags, SendWithoutDelay(write_fd)};
  fcntl(read_fd, F_SETFL, read_flags | O_NONBLOCK);
  fcntl(write_fd, F_SETFL, write_flags | O_NONBLOCK);
  line->InspectTty();
  return line;
}

OpenLine::~OpenLine() {
  RestoreTty();
  RestoreStatusFlags();
}

void OpenLine::InspectTty() {
  auto tty = std::make_unique<TtyState>();
  if (isatty(read_fd_) != 1 || tcgetattr(read_fd_, &tty->found) != 0) return;
  tty->have_modem_lines = ioctl(read_fd_, TIOCMGET, &tty->modem_lines_found) == 0;
  tty->carrier_from_modem = tty->have_modem_lines && (tty->found.c_cflag & CLOCAL) == 0;
  tty_ = std::move(tty);
}

void OpenLine::Configure(int data_bits, int parity, std::int32_t baud, int flow) {
  if (!tty_) return;
  termios settings = tty_->found;
  settings.c_iflag &=
      ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY};
  settings.c_oflag &= ~tcflag_t{OPOST};
  settings.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
  // Without HUPCL no close of the line, ours or a crash's, drops DTR.
  settings.c_cflag &= ~(HUPCL | CRTSCTS);
  settings.c_cflag |= CREAD;
  if (baud != 0) SetFraming(settings, data_bits, parity, baud);
  if ((flow & 1) != 0) settings.c_iflag |= IXON | IXOFF;
  if ((flow & 2) != 0) settings.c_cflag |= CRTSCTS;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(read_fd_, TCSANOW, &settings);
  if (!tty_->have_modem_lines) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(read_fd_, TIOCMBIS, &lines);
}

bool OpenLine::carrier_from_modem() const { return tty_ && tty_->carrier_from_modem; }

ModemCarrier OpenLine::ReadModemCarrier() const {
  if (!carrier_from_modem()) return ModemCarrier::kNotRead;
  int lines = 0;
  if (ioctl(read_fd_, TIOCMGET, &lines) != 0) {
    return errno == EIO ? ModemCarrier::kDeviceGone : ModemCarrier::kPresent;
  }
  return (lines & TIOCM_CD) == 0 ? ModemCarrier::kAbsent : ModemCarrier::kPresent;
}

bool OpenLine::DescriptorHungUp() const {
  if (PolledHangUp(read_fd_, POLLIN)) return true;
  return write_fd_ != read_fd_ && PolledHangUp(write_fd_, 0);
}

std::optional<int> OpenLine::OutputQueued() const {
  int left = 0;
  if (!tty_ || ioctl(write_fd_, TIOCOUTQ, &left) != 0) return std::nullopt;
  return left;
}

void OpenLine::DiscardQueuedOutput() {
  if (tty_) tcflush(write_fd_, TCOFLUSH);
}

void OpenLine::DiscardQueuedInput() {
  if (tty_) tcflush(read_fd_, TCIFLUSH);
}

void OpenLine::RestoreTty() {
  if (!tty_) return;
  termios settings = tty_->found;
  // Our close must never drop DTR: the host board keeps the call. A
  // descriptor the host handed over stays open, so its HUPCL goes back.
  if (owned_.valid()) settings.c_cflag &= ~tcflag_t{HUPCL};
  tcsetattr(read_fd_, TCSANOW, &settings);
  if (!tty_->have_modem_lines) return;
  int dtr = TIOCM_DTR;
  ioctl(read_fd_, TIOCMBIS, &dtr);
  int rts = TIOCM_RTS;
  ioctl(read_fd_, (tty_->modem_lines_found & TIOCM_RTS) != 0 ? TIOCMBIS : TIOCMBIC, &rts);
}

void OpenLine::RestoreStatusFlags() {
  for (const SavedDescriptor& saved : {saved_write_, saved_read_}) {
    if (saved.fd < 0) continue;
    fcntl(saved.fd, F_SETFL, saved.status_flags);
    if (saved.no_delay >= 0) {
      setsockopt(saved.fd, IPPROTO_TCP, TCP_NODELAY, &saved.no_delay, sizeof saved.no_delay);
    }
  }
}

}  // namespace quipwall
