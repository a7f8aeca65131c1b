// quellix-log's publishing, as the build has it: to an MQTT broker where
// the client library is built in (publishing_mqtt.cpp), none where it is
// not (publishing_none.cpp); tools/CMakeLists.txt chooses the file, so the
// program itself has no build conditions.
//
// The order of a run: make() before anything is opened (a bad password
// file or TLS file ends the run there, having published nothing); start()
// once the ports and files are open, which returns at once: connecting and
// every retry happen on the publisher's own thread, so the recording never
// waits on the broker; stop() at the end, bounded whatever the broker does.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "output/sink.h"
#include "tools/log/options.h"

namespace quellix::logtool {

class Publishing {
public:
    virtual ~Publishing() = default;
    // The sink that hands the rows and states to the broker.
    virtual RowSink* sink() = 0;
    virtual void start() = 0;
    // Ends within `within` (what the broker has not acknowledged by then is
    // counted and said); the broker's refusal of the credentials or the
    // certificate when it never accepted them since, else empty.
    virtual std::string stop(std::chrono::milliseconds within) = 0;
};

// Whether this build can publish at all.
bool canPublish();

// The publishing the options ask for, not yet started; null, with the
// reason in error, when it cannot be used as given. say tells the user a
// line, from the publisher's thread too.
std::unique_ptr<Publishing> makePublishing(const Options& options, std::function<void(const std::string&)> say,
                                           std::string& error);

}  // namespace quellix::logtool
