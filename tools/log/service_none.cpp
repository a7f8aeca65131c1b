// Services are Windows' own: elsewhere the service options are refused, and
// systemd runs quellix-log as it is (README: the recorder as a service).
#include <cstdio>

#include "tools/log/service.h"

namespace quellix::logtool {

int serviceMain(const ServiceCommand&, const Recorder&) {
    std::fputs(
        "quellix-log: --service-install, --service-remove and --service are for Windows; here systemd runs "
        "quellix-log as a service (see the README)\n",
        stderr);
    return 2;
}

}  // namespace quellix::logtool
