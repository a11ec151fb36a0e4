// An external MIDI port through RtMidi (the ALSA sequencer on Linux, or
// JACK where there is no sequencer): the messages go out whole, exclusive
// messages and the clock included.
//
// RtMidi is loaded when a run first needs a port (--port, --list-ports), and
// reached through its C interface. Its complaints go to our error callback
// (set through the object's own virtual call, which needs no link to the
// library), and the ALSA library's are kept quiet while a client is being
// made, so that a missing sequencer costs one line, ours.
#include <RtMidi.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/shared/host_log.h"
#include "host/desktop/libraries.h"
#include "host/shared/midi_out.h"
#include "host/shared/port.h"

namespace {

const RtMidiLibrary* rt = nullptr;

// What RtMidi said while a client was made or a port opened (the C
// interface's own message does not outlive the call).
std::string complaint;

void keep_error(RtMidiError::Type type, const std::string& text, void*) {
    if (type != RtMidiError::DEBUG_WARNING) complaint = text;
}

// A virtual call, through the object's own table. The sanitizer's check of
// the object's type would need RtMidi's type information at link time.
__attribute__((no_sanitize("vptr"))) void set_error_callback(RtMidiOutPtr client, RtMidiErrorCallback callback,
                                                             void* data) {
    static_cast<RtMidi*>(static_cast<RtMidiOut*>(client->ptr))->setErrorCallback(callback, data);
}

struct ClientFree {
    void operator()(RtMidiWrapper* client) const { rt->rtmidi_out_free(client); }
};
using Client = std::unique_ptr<RtMidiWrapper, ClientFree>;

const char* system_name(RtMidiApi api) {
    switch (api) {
    case RTMIDI_API_LINUX_ALSA: return "the ALSA sequencer";
    case RTMIDI_API_UNIX_JACK: return "JACK";
    case RTMIDI_API_MACOSX_CORE: return "CoreMIDI";
    case RTMIDI_API_WINDOWS_MM: return "Windows MIDI";
    default: return "a MIDI system";
    }
}

// The client of the first MIDI system RtMidi was built with that has ports,
// in RtMidi's own order of preference; each system asked is named in tried
// with what it answered ("the ALSA sequencer (not there), JACK (2 ports)").
// Nullptr when none has ports (or the library is missing: why says so).
Client make_client(std::string& why, std::string& tried) {
    const char* missing = "";
    rt = rtmidi_library(&missing);
    if (!rt) {
        why = missing;
        return nullptr;
    }
    Client out;
    RtMidiApi apis[RTMIDI_API_NUM] = {};
    const int count = rt->rtmidi_get_compiled_api(apis, RTMIDI_API_NUM);
    for (int i = 0; i < count; ++i) {
        if (apis[i] == RTMIDI_API_RTMIDI_DUMMY) continue;
        // A JACK client is made without a server too: its warning tells.
        std::string said;
        bool answered = false;
        unsigned ports = 0;
        {
            QuietStderr quiet(&said);
            Client c(rt->rtmidi_out_create(apis[i], "KAVEL"));
            answered = c && c->ok && c->ptr;
            ports = answered ? rt->rtmidi_get_port_count(c.get()) : 0;
            if (!out && ports > 0) out = std::move(c);
        }
        // What it said is there once the quiet is over.
        answered = answered && said.find("not running") == std::string::npos;
        tried += std::string(tried.empty() ? "" : ", ") + system_name(apis[i]) +
                 (!answered ? " (not there)"
                  : ports == 0 ? " (answered, no ports)"
                               : " (" + std::to_string(ports) + (ports == 1 ? " port)" : " ports)"));
    }
    if (tried.empty()) tried = "none built in";
    if (!out) {
        why = "tried " + tried;
        return nullptr;
    }
    complaint.clear();
    set_error_callback(out.get(), keep_error, nullptr);
    return out;
}

std::vector<std::string> port_names(RtMidiOutPtr out) {
    std::vector<std::string> names;
    const unsigned count = rt->rtmidi_get_port_count(out);
    for (unsigned i = 0; i < count; ++i) {
        int length = 0;
        rt->rtmidi_get_port_name(out, i, nullptr, &length);
        std::string name(size_t(std::max(length, 1)), '\0');
        rt->rtmidi_get_port_name(out, i, name.data(), &length);
        name.resize(std::strlen(name.c_str()));
        names.push_back(name);
    }
    return names;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The port a --port value names: a number as listed, or the first port whose
// name holds the value in any case. -1 when none does.
int choose_port(const std::vector<std::string>& names, const std::string& wanted) {
    if (all_digits(wanted)) {
        unsigned long n = std::strtoul(wanted.c_str(), nullptr, 10);
        return n < names.size() ? int(n) : -1;
    }
    const std::string w = lower(wanted);
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i]).find(w) != std::string::npos) return int(i);
    return -1;
}

// JACK takes a port's messages from RtMidi's buffer in the server's process
// cycle, and a connection made or a port closed takes effect between cycles:
// a message taken before the port's connection is in the server's graph, or
// still in the buffer when the port closes, is lost (the module's reset at
// the start, its silencing at the end). A client of our own, without ports,
// counts the server's cycles, so that the sink can wait for cycles begun
// after a given moment: one whole cycle after the port was connected before
// the first message, one whole cycle after the last message before the port
// closes. The bound of a wait only guards against a server that stopped; a
// server that has gone ends it at once.
class JackCycles {
public:
    JackCycles() {
        sem_init(&tick_, 0, 0);
        const JackLibrary* jack = jack_library();
        if (!jack) return;
        QuietStderr quiet;
        client_ = jack->jack_client_open("KAVEL cycles", JackNoStartServer, nullptr);
        if (!client_) return;
        jack->jack_set_process_callback(client_, on_process, this);
        jack->jack_on_shutdown(client_, on_shutdown, this);
        if (jack->jack_activate(client_) != 0) {
            jack->jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackCycles() {
        if (client_) jack_library()->jack_client_close(client_);
        sem_destroy(&tick_);
    }
    JackCycles(const JackCycles&) = delete;
    JackCycles& operator=(const JackCycles&) = delete;

    // Until the server has begun three cycles after the call: the first may
    // have begun before it, the second began after it, and the server begins
    // the third once every client's part of the second is done (unless a
    // client is later than the server's timeout).
    void wait_whole_cycle() {
        if (!client_) return;
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += 5;
        waiting_ = true;
        const unsigned target = cycles_ + 3;
        while (int(cycles_ - target) < 0 && !gone_)
            if (sem_clockwait(&tick_, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT) break;
        waiting_ = false;
    }

private:
    static int on_process(jack_nframes_t, void* arg) {
        auto* self = static_cast<JackCycles*>(arg);
        ++self->cycles_;
        if (self->waiting_) sem_post(&self->tick_);
        return 0;
    }
    static void on_shutdown(void* arg) {
        auto* self = static_cast<JackCycles*>(arg);
        self->gone_ = true;
        sem_post(&self->tick_);
    }

    jack_client_t* client_ = nullptr;
    sem_t tick_{};
    std::atomic<unsigned> cycles_{0};
    std::atomic<bool> waiting_{false}, gone_{false};
};

class PortSink final : public MidiSink {
public:
    explicit PortSink(Client out, std::string name) : out_(std::move(out)), name_(std::move(name)) {
        set_error_callback(out_.get(), on_error, this);
        if (rt->rtmidi_out_get_current_api(out_.get()) == RTMIDI_API_UNIX_JACK) {
            cycles_ = std::make_unique<JackCycles>();
            cycles_->wait_whole_cycle();
        }
    }
    ~PortSink() override {
        if (cycles_) cycles_->wait_whole_cycle();
        failed_ = true;  // nothing said while the port closes
        rt->rtmidi_close_port(out_.get());
    }
    void message(const MidiMessage& m) override {
        if (failed_) return;
        if (rt->rtmidi_out_send_message(out_.get(), m.bytes, int(m.length)) < 0)
            fail("the port refused a message");
    }

private:
    static void on_error(RtMidiError::Type type, const std::string& text, void* self) {
        // A message that could not go out comes as a warning, too.
        if (type == RtMidiError::DEBUG_WARNING) return;
        static_cast<PortSink*>(self)->fail(text.c_str());
    }
    void fail(const char* why) {
        if (failed_) return;
        failed_ = true;
        host_midi_warn("MIDI port %s failed (%s); its bytes are dropped", name_.c_str(), why);
    }

    Client out_;
    std::string name_;
    std::unique_ptr<JackCycles> cycles_;  // JACK only: the ALSA sequencer takes each message as it is sent
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<MidiSink> make_port_sink(const std::string& wanted) {
    std::string why, tried;
    Client out = make_client(why, tried);
    if (!out) {
        host_midi_warn("--port=%s: no MIDI output ports (%s)", wanted.c_str(), why.c_str());
        return nullptr;
    }
    std::vector<std::string> names = port_names(out.get());
    int chosen = choose_port(names, wanted);
    if (chosen < 0) {
        std::string there;
        for (size_t i = 0; i < names.size(); ++i)
            there += (i ? ", " : "") + std::to_string(i) + ": " + names[i];
        host_midi_warn("--port=%s: no such MIDI port; there %s%s", wanted.c_str(),
                       names.empty() ? "are none" : "are ", there.c_str());
        return nullptr;
    }
    {
        QuietStderr quiet;
        rt->rtmidi_open_port(out.get(), unsigned(chosen), "KAVEL");
    }
    if (!out->ok || !complaint.empty()) {
        why = complaint;
        host_midi_warn("--port=%s: cannot open MIDI port %s%s%s", wanted.c_str(), names[chosen].c_str(),
                       why.empty() ? "" : ": ", why.c_str());
        return nullptr;
    }
    return std::make_unique<PortSink>(std::move(out), names[chosen]);
}

void port_list(std::FILE* out) {
    std::string why, tried;
    Client client = make_client(why, tried);
    if (!client) {
        std::fprintf(out, "No MIDI output ports: %s.\n", why.c_str());
        return;
    }
    const std::vector<std::string> names = port_names(client.get());
    for (size_t i = 0; i < names.size(); ++i) std::fprintf(out, "%zu: %s\n", i, names[i].c_str());
    std::fprintf(stderr, "kavel: --list-ports tried %s\n", tried.c_str());
}
