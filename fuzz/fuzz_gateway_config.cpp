// The administrator's configuration file, read by the explicit-instance lookup and by load
// balancing. A damaged file must give a clean answer, never a crash or an overrun.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "gateway/PVConfigFile.h"

namespace {

// The gateway reads "Plover.conf" from its working directory: each run visits a scratch
// directory and comes back, so libFuzzer's relative corpus paths stay valid.
const char* scratchDirectory() {
    static char pattern[] = "/tmp/fuzz-gateway-config-XXXXXX";
    static const char* dir = ::mkdtemp(pattern);
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0) return 0;
    if (!scratchDirectory() || ::chdir(scratchDirectory()) != 0) {
        ::close(home);
        return 0;
    }
    FILE* f = std::fopen("Plover.conf", "w");
    if (!f) {
        (void)!::fchdir(home);
        ::close(home);
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    (void)PVGetPortFromConfigFile("Shop", 2, "alpha");
    int number = -1, port = -1;
    char* host = nullptr;
    int rc = PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port);
    if (rc == 1) {
        if (!host || std::strlen(host) > 255) std::abort();
        std::free(host);
    } else if (host) {
        std::abort();
    }
    (void)!::fchdir(home);
    ::close(home);
    return 0;
}
