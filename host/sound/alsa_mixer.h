#pragma once
// The ALSA card's mixer: the card's simple elements seen as the lines the
// builder looks for. "Master" is the speakers destination; "PCM", "CD" and
// "Line" its wave-out, compact disc and line sources; the wave-in
// destination's sources are the elements with a capture switch ("CD",
// "Line", "Mic"), whose switches make its multiplexer. Volumes are mapped
// onto 0..65535. ALSA has no peak meter, so none is offered.

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/sound/sound_card.h"

namespace host::sound {

// A device the card asks for news on its poll (mixer changes, CD play ends).
class Pollable {
public:
    virtual ~Pollable() = default;
    virtual void poll() = 0;
};

// The open devices of a card; each removes itself when it goes.
struct PollList {
    std::mutex mutex;
    std::set<Pollable*> items;
    void add(Pollable* p) {
        std::lock_guard lock(mutex);
        items.insert(p);
    }
    void remove(Pollable* p) {
        std::lock_guard lock(mutex);
        items.erase(p);
    }
    void pollAll() {
        std::lock_guard lock(mutex);
        for (Pollable* p : items) p->poll();
    }
};

bool AlsaMixerExists(const std::string& card);
// nullptr when the card's mixer cannot be opened.
std::unique_ptr<Mixer> OpenAlsaMixer(const std::string& card, SoundWindow* owner, std::shared_ptr<PollList> polls);

}  // namespace host::sound
