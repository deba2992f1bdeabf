#ifndef QUIPWALL_SYSOP_SETTING_CHANGES_H_
#define QUIPWALL_SYSOP_SETTING_CHANGES_H_

#include <string>
#include <vector>

#include "platform/result.h"
#include "sysop/tool_context.h"

// The sysop's single changes to the set-up, by the names of the set-up
// record's fields.
namespace quipwall {

/// /SET name=value ...: each named field of SFQUIPWL.CFG takes its value,
/// checked and clamped as the set-up dialogue checks and clamps that
/// answer; every other byte of the record, and the post, stay as they are.
/// The record is re-read and written under its lock (the lock the visit's
/// posting switch takes), and only once every pair has passed its checks:
/// one refused pair, or a name that is no field, writes nothing. /SET
/// alone prints every value, one "name=value" a line. Returns the exit
/// status, or the run-time failure of a file operation that stopped it.
Result<int> ChangeSettings(ToolContext& context, const std::vector<std::string>& arguments);

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_SETTING_CHANGES_H_
