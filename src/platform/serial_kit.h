#ifndef QUIPWALL_PLATFORM_SERIAL_KIT_H_
#define QUIPWALL_PLATFORM_SERIAL_KIT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quipwall {

/// The serial-port kit: the caller's line. Abstract so it can be faked;
/// the real implementation is LinuxSerialKit (a tty device, the door's
/// standard input and output, or an inherited descriptor).
class SerialKit {
 public:
  virtual ~SerialKit() = default;

  /// For this run the caller's line is `setting` (as a port's setting is
  /// spelt: a device, "stdio", "fd:N", "socket:N", "telnet:N"), whatever
  /// port OpenPort is then given: the host board handed the line over in
  /// its drop file. Port 0 still means no line.
  virtual void UseLine(std::string setting) = 0;

  /// Opens the port: `port` 0 (none: every later operation does nothing),
  /// 1..4 (COM1..COM4) or a base I/O address; `irq` 0 takes the port's
  /// default line; `parity` 0 none, 1 odd, 2 even; `baud` 0 keeps the
  /// line's speed and framing as the host set them; `flow` 0 none,
  /// 1 XON/XOFF, 2 RTS/CTS, 3 both; `driver_mode` is always 0. Saves the
  /// line's state for ClosePort. The result is not used by the door.
  virtual int OpenPort(int port, std::int16_t& irq, int data_bits, int parity, std::int32_t baud,
                       int flow, int driver_mode) = 0;
  /// With 1, no send waits for the line once the carrier has dropped.
  virtual void SetCarrierWatch(int mode) = 0;
  /// How long the caller's side may take no byte at all while output
  /// waits for it before the line counts as hung up: the visit's
  /// inactivity limit. Output on a live line is never dropped before that.
  virtual void SetStallLimit(std::chrono::milliseconds limit) = 0;
  /// Sends the bytes in order, waiting for a slow caller's side as long as
  /// it keeps taking them; never blocks on a dead line. The kit may gather
  /// them into few writes: what it holds goes to the line at FlushOutput,
  /// whenever the door looks for input (DataWaiting, ReadByte, ReadKey),
  /// once enough is gathered, and at ClosePort.
  virtual void SendText(std::string_view text) = 0;
  /// Hands every byte SendText has taken to the line now: before the door
  /// pauses without looking for input.
  virtual void FlushOutput() {}
  /// Nonzero when the carrier is down (hang-up); 0 when up or no port.
  virtual int CarrierLost() = 0;
  /// Nonzero when a received byte waits; never waits.
  virtual int DataWaiting() = 0;
  /// The oldest received byte, 0 when none waits; never waits.
  virtual std::uint8_t ReadByte() = 0;
  /// The next key the caller's terminal sent, read from the received
  /// bytes: empty text when no whole key waits, one byte for an ordinary
  /// key, NUL + scan code for a key the terminal sends as an escape
  /// sequence (KeySequenceDecoder). Sequences that are no key are dropped.
  /// Never waits; an ESC alone becomes the Escape key once
  /// kKeySequenceTimeout has passed without a further byte.
  virtual std::string ReadKey() = 0;
  /// Milliseconds until the partial key sequence the kit holds is settled
  /// (ReadKey then gives its key, or has dropped it); -1 when none is held.
  /// A wait for input ends by then, so a lone ESC is seen in time.
  virtual int MillisecondsToSettleKey() const { return -1; }
  /// Milliseconds until the kit must look at the line's carrier again,
  /// where a carrier drop wakes no wait (a modem's carrier-detect line);
  /// -1 when a hang-up ends a wait by itself.
  virtual int MillisecondsToCarrierLook() const { return -1; }
  /// Discards every received byte.
  virtual void FlushInput() = 0;
  /// Puts the line back as OpenPort found it, keeping DTR up so the host
  /// keeps the call.
  virtual void ClosePort() = 0;
  /// A zero-terminated one-line text naming the kit and its version.
  virtual const char* KitBanner() = 0;
  /// The open line as the sysop's log names it, with its character set;
  /// empty when the kit names none.
  virtual std::string LineName() const { return {}; }
  /// True when the door's standard streams can carry a remote caller (a
  /// board runs a native door with the caller on them), so that a drop file
  /// saying "local" means a caller there, not the sysop at the keyboard.
  virtual bool CallerOnStandardStreams() const { return false; }
  /// The descriptor to poll for received bytes and hang-up, -1 when none.
  virtual int InputDescriptor() const = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_SERIAL_KIT_H_
