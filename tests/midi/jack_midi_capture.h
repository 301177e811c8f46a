#pragma once
// For tests and benchmarks: a JACK client of our own with one MIDI input port
// that keeps every message reaching it, stamped twice on jack_get_time's clock
// (microseconds): with JACK's time of its frame, and with the time the capture's
// process callback took it in. The frame time is the server's model of its
// period (a dummy driver's runs some periods behind the wall clock); the time
// taken in is when the message had arrived. JACK's process thread hands them
// over through a lock-free ring buffer; one other thread takes them.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

class JackMidiCapture {
public:
    struct Message {
        jack_time_t time = 0;     // of its frame
        jack_time_t arrived = 0;  // taken in by the capture's process callback
        std::vector<uint8_t> bytes;
    };

    JackMidiCapture() { sem_init(&arrived_, 0, 0); }
    ~JackMidiCapture()
    {
        if (client_) jack_client_close(client_);
        if (ring_) jack_ringbuffer_free(ring_);
        sem_destroy(&arrived_);
    }
    JackMidiCapture(const JackMidiCapture&) = delete;
    JackMidiCapture& operator=(const JackMidiCapture&) = delete;

    // On the server JACK_DEFAULT_SERVER names; never starts one.
    bool open(const char* clientName, std::string& error)
    {
        jack_status_t status{};
        client_ = jack_client_open(clientName, JackNoStartServer, &status);
        if (!client_) {
            error = "no JACK server answers (status " + std::to_string(status) + ")";
            return false;
        }
        ring_ = jack_ringbuffer_create(kRingBytes);
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!port_ || jack_set_process_callback(client_, process, this) != 0 || jack_activate(client_) != 0) {
            error = "cannot make the capture port";
            return false;
        }
        return true;
    }

    bool connectFrom(const std::string& source) { return jack_connect(client_, source.c_str(), jack_port_name(port_)) == 0; }
    bool connected() const { return jack_port_connected(port_) > 0; }
    jack_client_t* client() const { return client_; }

    // The next message, waiting at most `timeout` for it.
    bool next(Message& message, std::chrono::milliseconds timeout)
    {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        const auto ns = until.tv_nsec + std::chrono::nanoseconds(timeout).count();
        until.tv_sec += ns / 1'000'000'000;
        until.tv_nsec = ns % 1'000'000'000;
        while (sem_timedwait(&arrived_, &until) != 0)
            if (errno != EINTR) return false;
        Record r;
        jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&r), sizeof r);
        message.time = r.time;
        message.arrived = r.arrived;
        message.bytes.assign(r.bytes, r.bytes + r.size);
        return true;
    }

private:
    struct Record {
        jack_time_t time;
        jack_time_t arrived;
        uint8_t size;
        uint8_t bytes[3];
    };
    static constexpr size_t kRingBytes = 1 << 16;

    static int process(jack_nframes_t frames, void* self)
    {
        auto* c = static_cast<JackMidiCapture*>(self);
        const jack_time_t now = jack_get_time();
        void* buffer = jack_port_get_buffer(c->port_, frames);
        const jack_nframes_t start = jack_last_frame_time(c->client_);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            Record r{jack_frames_to_time(c->client_, start + event.time), now, 0, {}};
            r.size = static_cast<uint8_t>(event.size < sizeof r.bytes ? event.size : sizeof r.bytes);
            std::memcpy(r.bytes, event.buffer, r.size);
            if (jack_ringbuffer_write_space(c->ring_) < sizeof r) continue;  // the reader is far behind
            jack_ringbuffer_write(c->ring_, reinterpret_cast<const char*>(&r), sizeof r);
            sem_post(&c->arrived_);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    sem_t arrived_;
};
