// Archived page state comes back from browsers: any bytes must give a value or none, never a
// crash or an allocation larger than the input; an accepted value must archive to bytes that read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/Foundation.h"
#include "foundation/KSArchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Most inputs get the valid header so the fuzzer spends its time on the values.
    std::string bytes;
    if (size && data[0] == 0xFF) {
        bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        bytes.assign("KSA\x01", 4);
        bytes.append(reinterpret_cast<const char*>(data), size);
    }
    auto archive = KSMake<KSData>(std::move(bytes));
    KSRef<KSObject> value = KSUnarchiver::unarchiveObjectWithData(archive.get());
    if (!value) return 0;
    // Compared as bytes: a number that is not a number is never equal to itself.
    KSRef<KSData> again = KSArchiver::archivedDataWithRootObject(value.get());
    KSRef<KSObject> back = KSUnarchiver::unarchiveObjectWithData(again.get());
    if (!back) abort();
    KSRef<KSData> third = KSArchiver::archivedDataWithRootObject(back.get());
    if (!third->isEqualToData(again.get())) abort();
    return 0;
}
