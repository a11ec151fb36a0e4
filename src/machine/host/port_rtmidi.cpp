// An external MIDI port through RtMidi (the ALSA sequencer on Linux): the
// messages go out whole, exclusive messages and the clock included.
//
// RtMidi and the ALSA library print their own complaints on standard error
// while a client is being made; standard error is kept quiet for that moment
// so that a missing sequencer costs one line, ours.
#include <RtMidi.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "machine/host/midi_sinks.h"

namespace {

void ignore_error(RtMidiError::Type, const std::string&, void*) {}

// Nullptr (with why set) when no client can be made.
std::unique_ptr<RtMidiOut> make_client(std::string& why) {
    QuietStderr quiet;
    try {
        auto out = std::make_unique<RtMidiOut>(RtMidi::UNSPECIFIED, "KAVEL");
        out->setErrorCallback(ignore_error, nullptr);
        return out;
    } catch (const RtMidiError& e) {
        why = e.getMessage();
    } catch (const std::exception& e) {
        why = e.what();
    }
    return nullptr;
}

std::vector<std::string> port_names(RtMidiOut& out) {
    std::vector<std::string> names;
    unsigned count = out.getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(out.getPortName(i));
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

class PortSink final : public MidiSink {
public:
    explicit PortSink(std::unique_ptr<RtMidiOut> out, std::string name)
        : out_(std::move(out)), name_(std::move(name)) {
        out_->setErrorCallback(on_error, this);
    }
    ~PortSink() override {
        failed_ = true;  // nothing said while the port closes
        try {
            out_->closePort();
        } catch (...) {
        }
    }
    void message(const MidiMessage& m) override {
        if (failed_) return;
        try {
            out_->sendMessage(m.bytes, m.length);
        } catch (...) {
            fail("the port refused a message");
        }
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

    std::unique_ptr<RtMidiOut> out_;
    std::string name_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<MidiSink> make_port_sink(const std::string& wanted) {
    std::string why;
    std::unique_ptr<RtMidiOut> out = make_client(why);
    if (!out) {
        host_midi_warn("no MIDI ports (%s); playing silently", why.c_str());
        return nullptr;
    }
    std::vector<std::string> names = port_names(*out);
    int chosen = choose_port(names, wanted);
    if (chosen < 0) {
        std::string there;
        for (size_t i = 0; i < names.size(); ++i)
            there += (i ? ", " : "") + std::to_string(i) + ": " + names[i];
        host_midi_warn("no MIDI port \"%s\"; there %s%s; playing silently", wanted.c_str(),
                       names.empty() ? "are none" : "are ", there.c_str());
        return nullptr;
    }
    try {
        QuietStderr quiet;
        out->openPort(unsigned(chosen), "KAVEL");
    } catch (const RtMidiError& e) {
        why = e.getMessage();
    }
    if (!out->isPortOpen()) {
        host_midi_warn("cannot open MIDI port %s%s%s; playing silently", names[chosen].c_str(),
                       why.empty() ? "" : ": ", why.c_str());
        return nullptr;
    }
    return std::make_unique<PortSink>(std::move(out), names[chosen]);
}

void port_list(std::FILE* out) {
    std::string why;
    std::unique_ptr<RtMidiOut> client = make_client(why);
    std::vector<std::string> names;
    if (client) names = port_names(*client);
    if (names.empty()) {
        std::fprintf(out, "No MIDI output ports.\n");
        return;
    }
    for (size_t i = 0; i < names.size(); ++i) std::fprintf(out, "%zu: %s\n", i, names[i].c_str());
}
