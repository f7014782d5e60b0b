#pragma once
// The simulated card's shared state (one mutex): the mixer's lines and
// controls, the open devices and the CD play in progress. Internal to the
// simulated card's sources.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/drives/cd_drive.h"
#include "host/sound/queued_wave_in.h"
#include "host/sound/sim_card.h"

namespace host::sound {

struct SimulatedCard::Control {
    MixerControlInfo info;
    DWORD lineId = 0;
    std::vector<LONG> values;  // channels x items
};

struct SimulatedCard::Line {
    MixerLineInfo info;
    std::vector<DWORD> sources;  // line ids, of a destination
};

struct SimulatedCard::Play {
    DWORD device = 0;
    std::shared_ptr<cd::CdDrive> drive;
    std::uint32_t lba = 0;     // next sector to sound
    std::uint32_t end = 0;     // first sector not to play
    std::uint64_t startFrame;  // card frame of the first sound
    SoundWindow* notify = nullptr;
    bool paused = false;
    std::int64_t pausedAt = 0;  // frames since startFrame when paused
};

class SimulatedCard::State {
public:
    explicit State(SimulatedCardLayout layout);

    std::mutex mutex;
    SimulatedCardLayout layout;
    std::vector<Line> lines;        // destinations first, in index order
    std::vector<Control> controls;  // id = index + 1
    std::set<SoundWindow*> mixerOwners;
    QueuedWaveIn* waveIn = nullptr;  // the one recording device, when open
    std::multiset<char> openDrives;
    std::set<char> exclusiveDrives;
    std::optional<Play> play;
    DWORD nextDevice = 1;
    std::uint64_t frames = 0;  // CD frames made since the epoch
    std::chrono::nanoseconds epoch{0};
    std::vector<BYTE> sector;  // the sector being played
    std::uint32_t sectorLba = ~0u;

    Line* line(DWORD id);
    Control* control(DWORD id);
    Control* controlOf(DWORD lineId, DWORD type);
    // Volume of the wave-in source line of `componentType` (0..65535), and
    // whether the multiplexer selects it.
    LONG inputVolume(DWORD componentType);
    bool selected(DWORD componentType);
    // Sets the peak meter from the loudest sample of `samples`.
    void setPeak(const std::vector<std::int16_t>& samples);
    // Tells every mixer owner that `control` changed.
    void notifyChange(DWORD control);

private:
    DWORD addLine(DWORD destination, DWORD type, const std::string& name);
    void addControl(DWORD lineId, DWORD type, const std::string& name, DWORD items = 0);
};

}  // namespace host::sound
