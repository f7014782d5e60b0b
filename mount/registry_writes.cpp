/*
 * Wraps writes to the product key so that every failure is shown. Each Store function tries its
 * write and, on failure, passes the value's full name and the error code to ShowWriteFailure.
 * ShowWriteFailure turns the code into words and shows IDS_REGISTRY_WRITE_FAILED with both.
 */
#include "mount/registry_writes.h"

#include "common/product_key.h"
#include "host/registry/registry.h"
#include "mount/messages.h"
#include "mount/strings.h"

namespace mount {

std::string ProductValueName(std::string_view name) {
    return "HKEY_LOCAL_MACHINE\\" + std::string(common::kProductKey) + "\\" + std::string(name);
}

void ShowWriteFailure(host::MessageBoxPort& messages, std::string_view what, host::LONG rc) {
    ShowWriteFailure(messages, what, host::registryErrorText(rc));
}

void ShowWriteFailure(host::MessageBoxPort& messages, std::string_view what, std::string_view reason) {
    ShowMessage(messages, IDS_REGISTRY_WRITE_FAILED, {std::string(what), std::string(reason)});
}

bool StoreProductString(host::MessageBoxPort& messages, std::string_view name, std::string_view text) {
    // The error code starts as success and is handed to the write through a pointer, so the
    // message reports whatever code the write leaves there.
    host::LONG rc = host::ERROR_SUCCESS;
    if (common::writeProductString(name, text, &rc)) return true;
    ShowWriteFailure(messages, ProductValueName(name), rc);
    return false;
}

bool StoreProductDword(host::MessageBoxPort& messages, std::string_view name, host::DWORD value) {
    host::LONG rc = host::ERROR_SUCCESS;
    if (common::writeProductDword(name, value, &rc)) return true;
    ShowWriteFailure(messages, ProductValueName(name), rc);
    return false;
}

}  // namespace mount
