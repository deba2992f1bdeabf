/*
 * Passes run-time failures to the door's traps, and holds the handler that shows a failure's code
 * and ends the program.
 */
#include "door/run_time_error.h"

#include <string>
#include <string_view>

#include "doorkit/program_end.h"
#include "platform/console.h"

namespace quipwall {

namespace {

constexpr std::string_view kRunTimeErrorText = "An error has occured:";

}  // namespace

TrapAction RaiseTrapped(Door& door, const RunTimeFailure& failure) {
  door.log.NoteEndingError(DescribeFailure(failure));
  const TrapAction action = door.traps.Raise(failure);
  // Reached only if Raise returns; a trap that ends the program leaves the error noted.
  door.log.ClearEndingError();
  return action;
}

void ShowRunTimeErrorAndEnd(Door& door, const RunTimeFailure& failure) {
  Console& console = door.kit.platform.console;
  console.Clear();
  console.PrintLine(kRunTimeErrorText);
  console.PrintLine(" " + std::to_string(failure.code));
  EndProgram(door.kit);
}

}  // namespace quipwall
