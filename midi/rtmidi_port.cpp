// The MIDI output port over RtMidi 5: a virtual output port that patchbays,
// aconnect or the test's capture client connect to the instrument.
//
// Limits: RtMidi's sendMessage takes no time, so a message is delivered as it is
// sent: at once on the ALSA sequencer, at the start of the next period on JACK.
// A port that fails while the program runs (a JACK server that goes away, an
// ALSA send refused) is said once and sends nothing more; it is not reopened.
// Depends on: RtMidi (librtmidi); libjack and libasound only for their reports,
// kept off the terminal, and libjack's to hear of a server that has gone.

#include "midi/rtmidi_port.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace midi {

struct RtMidiPort::Trouble {
    bool reported = false;
    RtMidiError::Type type = RtMidiError::UNSPECIFIED;
    std::string text;
    bool said = false;
};

namespace {

constexpr char kClientName[] = "Ulvo";
constexpr char kAlsaSequencer[] = "/dev/snd/seq";

struct KnownApi {
    std::string_view name;
    RtMidi::Api api;
};
constexpr KnownApi kKnownApis[] = {{kAlsaApi, RtMidi::LINUX_ALSA}, {kJackApi, RtMidi::UNIX_JACK}};

std::string_view nameOf(RtMidi::Api api)
{
    for (const KnownApi& k : kKnownApis)
        if (k.api == api) return k.name;
    return {};
}

RtMidi::Api apiNamed(std::string_view name)
{
    for (const KnownApi& k : kKnownApis)
        if (k.name == name) return k.api;
    return RtMidi::UNSPECIFIED;
}

// A JACK server that goes away is reported only by libjack, through its error
// function, on its client's thread. RtMidi hears nothing of it and goes on
// writing into its ring buffer, and once that is full its sendMessage waits for
// a server that never returns: the window thread would hang.
std::atomic<bool> jackFailed{false};
void noteJackFailure(const char*) { jackFailed.store(true, std::memory_order_relaxed); }
void ignoreJackReport(const char*) {}
void ignoreAlsaReport(const char*, int, const char*, int, const char*, ...) {}

// libjack and libasound print their own reports (a server that is not there, a
// device that cannot be opened) unless given a function of ours. For the whole
// run: a server that goes away later would be reported by them as well.
void quietLibraries()
{
    jack_set_error_function(noteJackFailure);
    jack_set_info_function(ignoreJackReport);
    snd_lib_error_set_handler(ignoreAlsaReport);
}

// RtMidi's constructors report their trouble on std::cerr before an error
// callback can be set; what they say is known from the API's state instead.
class CerrSwallowed {
public:
    CerrSwallowed() : previous_(std::cerr.rdbuf(swallowed_.rdbuf())) {}
    ~CerrSwallowed() { std::cerr.rdbuf(previous_); }
    CerrSwallowed(const CerrSwallowed&) = delete;
    CerrSwallowed& operator=(const CerrSwallowed&) = delete;

private:
    std::ostringstream swallowed_;
    std::streambuf* previous_;
};

// RtMidi's error callback: the first report is the one that says why.
void noteTrouble(RtMidiError::Type type, const std::string& text, void* trouble)
{
    auto* t = static_cast<RtMidiPort::Trouble*>(trouble);
    if (t->reported) return;
    t->reported = true;
    t->type = type;
    t->text = text;
}

// Why an API gave no port, in the words a person needs: what is missing.
std::string describe(RtMidi::Api api, const RtMidiPort::Trouble& trouble)
{
    if (api == RtMidi::LINUX_ALSA) {
        const int fd = ::open(kAlsaSequencer, O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) return std::string("no ALSA sequencer (") + kAlsaSequencer + ")";
        if (fd < 0) return std::string("the ALSA sequencer cannot be opened (") + kAlsaSequencer + ": " + std::strerror(errno) + ")";
        ::close(fd);
    }
    // RtMidi's only warning on JACK is the client that could not be opened.
    if (api == RtMidi::UNIX_JACK && trouble.type == RtMidiError::WARNING) {
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        return server && *server ? std::string("no JACK server is running (server '") + server + "')"
                                 : std::string("no JACK server is running");
    }
    return trouble.text.empty() ? std::string(nameOf(api)) + " gave no reason" : trouble.text;
}

// A client of ours on the API, its reports going to `trouble`; null when even
// that could not be made.
std::unique_ptr<RtMidiOut> makeClient(RtMidi::Api api, RtMidiPort::Trouble& trouble)
{
    quietLibraries();
    std::unique_ptr<RtMidiOut> out;
    const CerrSwallowed swallowed;
    try {
        out = std::make_unique<RtMidiOut>(api, kClientName);
    } catch (const RtMidiError& e) {
        noteTrouble(e.getType(), e.getMessage(), &trouble);
        return nullptr;
    }
    out->setErrorCallback(noteTrouble, &trouble);
    return out;
}

// The APIs to try: the one named, or RtMidi's own in its order of preference.
std::vector<RtMidi::Api> apisFor(std::string_view name)
{
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::vector<RtMidi::Api> apis;
    for (RtMidi::Api api : compiled)
        if (!nameOf(api).empty() && (name.empty() || nameOf(api) == name)) apis.push_back(api);
    return apis;
}

}  // namespace

RtMidiPort::RtMidiPort(std::unique_ptr<RtMidiOut> out, std::string_view api)
    : out_(std::move(out)), api_(api), trouble_(std::make_unique<Trouble>())
{
    out_->setErrorCallback(noteTrouble, trouble_.get());
}

RtMidiPort::~RtMidiPort() = default;

std::unique_ptr<RtMidiPort> RtMidiPort::open(std::string_view api, std::string& error)
{
    const std::vector<RtMidi::Api> apis = apisFor(api);
    if (apis.empty()) {
        error = "this RtMidi has no " + std::string(api.empty() ? "MIDI system" : api) + " support";
        return nullptr;
    }
    error.clear();
    for (RtMidi::Api candidate : apis) {
        Trouble trouble;
        std::unique_ptr<RtMidiOut> out = makeClient(candidate, trouble);
        if (out) out->openVirtualPort(kPortName);
        if (out && !trouble.reported) {
            jackFailed.store(false, std::memory_order_relaxed);  // what opening met is over
            return std::unique_ptr<RtMidiPort>(new RtMidiPort(std::move(out), nameOf(candidate)));
        }
        error += (error.empty() ? "" : ", ") + describe(candidate, trouble);
    }
    return nullptr;
}

void RtMidiPort::send(std::span<const uint8_t> message)
{
    if (api_ == kJackApi && !trouble_->reported && jackFailed.load(std::memory_order_relaxed))
        noteTrouble(RtMidiError::DRIVER_ERROR, "the JACK server has gone", trouble_.get());
    if (!trouble_->reported) out_->sendMessage(message.data(), message.size());
    if (trouble_->reported && !trouble_->said) {
        trouble_->said = true;
        std::fprintf(stderr, "%s: MIDI output stopped: %s\n", program_invocation_short_name,
                     describe(apiNamed(api_), *trouble_).c_str());
    }
}

bool printMidiPorts(std::string_view api, std::FILE* out)
{
    bool anyAnswered = false;
    for (RtMidi::Api candidate : apisFor(api)) {
        const std::string name(nameOf(candidate));
        RtMidiPort::Trouble trouble;
        std::unique_ptr<RtMidiOut> client = makeClient(candidate, trouble);
        const unsigned count = client ? client->getPortCount() : 0;
        if (trouble.reported) {
            std::fprintf(out, "%s: %s\n", name.c_str(), describe(candidate, trouble).c_str());
            continue;
        }
        anyAnswered = true;
        if (count == 0) std::fprintf(out, "%s: no ports\n", name.c_str());
        for (unsigned i = 0; i < count; ++i) std::fprintf(out, "%s: %s\n", name.c_str(), client->getPortName(i).c_str());
    }
    return anyAnswered;
}

}  // namespace midi
