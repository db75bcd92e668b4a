// An interactive event context run step by step on the test's thread, on a fake clock, that writes every input
// and window event it dispatches as a line: the event's name, then its payload words (floats where the event
// has them, as %g).
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Support/FakeClock.h"

// The event handlers are plain static functions with no instance to reach, so the lines and the
// hook are static as well. Constructor and destructor both reset the shared event state, so only
// one of these may exist at a time.
class CEventRun {
public:
    CEventRun() {
        IEvt::ResetForTest();
        s_lines.clear();
        s_onEvent = nullptr;
        m_context = EventContextCreate(Create, 0, nullptr, nullptr);
        // Whatever this first step logs stays in the lines; a test that wants only later events
        // calls Take() first.
        Step();
    }
    ~CEventRun() {
        // The hook may capture locals of the test, and the steps below can still dispatch events,
        // so it is dropped first.
        s_onEvent = nullptr;
        PropContextSet(nullptr);
        if (m_alive) {
            EventQuit();
            // Quitting takes effect through further steps. Ten of them, 100 fake milliseconds, is
            // the limit, so a context that does not end cannot hang the test.
            for (unsigned i = 0; i < 10 && m_alive; ++i)
                Step();
        }
        IEvt::ResetForTest();
    }
    CEventRun(const CEventRun&) = delete;
    CEventRun& operator=(const CEventRun&) = delete;

    // One step: the OS pump, then the dispatch of what it queued.
    void Step() {
        // Time moves before the step, so each step sees a tick 10 ms later than the last: with the
        // clock's default start of 1000, the first runs at 1010.
        FakeClock::Advance(10);
        m_alive = EventContextStep(m_context, TimeGetMsReal());
        // Between steps the thread has no current context; code that needs one goes through
        // Inside().
        PropContextSet(nullptr);
    }
    bool Alive() const { return m_alive; }
    EventContext* Context() const { return m_context; }
    // Runs code on the context as if inside its step.
    template <typename F> void Inside(F run) {
        // The context is looked up anew on each call and must still exist. Afterwards the current
        // context is set to null, not put back to what it was, so calls must not be nested.
        PropContextSet(IEvt::ContextFind(m_context)->property);
        run();
        PropContextSet(nullptr);
    }
    // The lines since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        // The swap leaves the shared list empty, so each line is handed out once.
        lines.swap(s_lines);
        return lines;
    }

    // Runs for every logged event after its line is written.
    static inline std::function<void(const EventHdr*, const void*)> s_onEvent;

private:
    static const char* Name(unsigned id) {
        // Indexed by event id, so the order must follow the event enum: "CHAR" stands at 3 because
        // that is its id. A null marks an event that is not logged, and Create registers no
        // handler for it. An event inserted into the enum needs an entry at the same place here,
        // or all later names shift.
        static const char* const names[EVENTS] = {"APP_ACTIVATE",
                                                  nullptr,
                                                  nullptr,
                                                  "CHAR",
                                                  nullptr,
                                                  "MOUSE_CAPTURE",
                                                  "QUIT",
                                                  nullptr,
                                                  "GR_DRIVER_ERROR",
                                                  "GR_DEVICE_RESET",
                                                  "DPI_CHANGED",
                                                  "GAMEPAD_CONNECTED",
                                                  "GAMEPAD_DISCONNECTED",
                                                  "GAMEPAD_AXIS",
                                                  "GAMEPAD_BUTTON_DOWN",
                                                  "GAMEPAD_BUTTON_UP",
                                                  "IME_CANDIDATE_OPEN",
                                                  "IME_CANDIDATE_CLOSE",
                                                  "IME_CANDIDATE_CHANGE",
                                                  "IME_CHAR",
                                                  "IME_MODE",
                                                  "IME_READING",
                                                  "IME_READING_CLOSE",
                                                  "IME_CURSOR",
                                                  "IME_COMPOSITION",
                                                  nullptr,
                                                  "KEY_DOWN",
                                                  "KEY_UP",
                                                  "FOCUS_LOST",
                                                  "MOUSE_MOVE_RELATIVE",
                                                  "MOUSE_DOWN",
                                                  "MOUSE_LEAVE",
                                                  "MOUSE_MOVE",
                                                  "MOUSE_UP",
                                                  "MOUSE_WHEEL",
                                                  "WINDOW_MOVE",
                                                  nullptr,
                                                  "PLATFORM_NOTICE",
                                                  "FOCUS_GAINED",
                                                  "WINDOW_SIZE",
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  "TOUCH_DOWN",
                                                  "TOUCH_MOVE",
                                                  "TOUCH_UP"};
        return names[id];
    }
    // Tells which 4-byte words of a payload hold floats, counted from 0. A float word left out
    // here would print as its raw bits, 1.0 as 1065353216.
    static bool IsFloat(unsigned id, unsigned word) {
        switch (id) {
        case EVENT_GAMEPAD_AXIS: return word == 2 || word == 3;
        case EVENT_MOUSE_WHEEL: return word == 0 || word == 2 || word == 3;
        case EVENT_MOUSE_MOVE_RELATIVE:
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_UP: return word == 2 || word == 3;
        case EVENT_TOUCH_DOWN:
        case EVENT_TOUCH_MOVE:
        case EVENT_TOUCH_UP: return word == 1 || word == 2;
        default: return false;
        }
    }
    static void Log(const EventHdr* hdr, const void* data) {
        // Log is registered only for ids that have a name, so the string is never built from null.
        std::string line = Name(hdr->id);
        // Input-method blocks carry text after their words: its size follows the words as "+bytes".
        unsigned words = hdr->bytes / 4;
        // These counts replace the size taken from the header and must match the words before the
        // text, since the loop reads exactly that many.
        if (hdr->id == EVENT_IME_CANDIDATE_OPEN || hdr->id == EVENT_IME_CANDIDATE_CHANGE) words = 8;
        if (hdr->id == EVENT_IME_READING) words = 4;
        if (hdr->id == EVENT_IME_COMPOSITION) words = 9;
        for (unsigned i = 0; i < words; ++i) {
            uint32_t word;
            // Copied out because the payload is untyped bytes; the same 32 bits are then printed
            // as a float or as an unsigned number, so a signed -1 shows as 4294967295.
            memcpy(&word, (const uint8_t*)data + 4 * i, 4);
            char text[32];
            if (IsFloat(hdr->id, i))
                snprintf(text, sizeof text, " %g", std::bit_cast<float>(word));
            else
                snprintf(text, sizeof text, " %u", word);
            line += text;
        }
        // A candidate block of 48 bytes prints 8 words, 32 bytes, and then "+16". A size that is
        // not a multiple of 4 shows its remainder the same way.
        if (words * 4 < hdr->bytes) line += " +" + std::to_string(hdr->bytes - words * 4);
        s_lines.push_back(line);
        // Called after the line is stored, so a hook that calls Take() gets this event's line too.
        if (s_onEvent) s_onEvent(hdr, data);
    }
    static void Create(const EventHdr*, const void*) {
        for (unsigned id = 0; id < EVENTS; ++id)
            if (Name(id)) EventRegister(id, Log, 0);
    }

    // Members are built before the constructor's body and destroyed after the destructor's, so the
    // fake clock is in place from the context's creation through its last step.
    FakeClock m_clock;
    EventContext* m_context;
    // The result of the latest step; the destructor skips the quit when the context has already
    // ended.
    bool m_alive = true;
    static inline std::vector<std::string> s_lines;
};
