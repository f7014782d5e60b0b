#pragma once
// The mount manager's writes to the registry, each checked: a failed write
// (a read-only or full store) is shown, naming the value and the store's
// error, so a change that was not saved never passes for one that was.

#include <string>
#include <string_view>

#include "host/win/message_box.h"
#include "host/base/win_types.h"

namespace mount {

// The full name of product key value `name` as the message shows it.
std::string ProductValueName(std::string_view name);

// Shows IDS_REGISTRY_WRITE_FAILED for `what` (a value's full name, or the
// drive entries) that failed with registry error `rc`.
void ShowWriteFailure(host::MessageBoxPort& messages, std::string_view what, host::LONG rc);
// The same with the reason in words, for writes that report no error code.
void ShowWriteFailure(host::MessageBoxPort& messages, std::string_view what, std::string_view reason);

// Writes product key value `name`; on failure shows the message. True when stored.
bool StoreProductString(host::MessageBoxPort& messages, std::string_view name, std::string_view text);
bool StoreProductDword(host::MessageBoxPort& messages, std::string_view name, host::DWORD value);

}  // namespace mount
