// The ALSA sound card: wave-in from the capture PCM (read in CD format by a
// thread, converted like the simulated card's), the mixer from the card's
// simple elements, and the CD player through the kernel's CD audio commands
// of an optical drive. An image-backed drive has no analog output a real
// card could hear, so the CD player refuses it.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/drives/drives.h"
#include "host/sound/alsa_mixer.h"
#include "host/sound/queued_wave_in.h"

namespace host::sound {

namespace {

// Reads the capture PCM that openWaveIn configured. Members are declared so that m_pcm and m_quit
// exist before m_reader starts its thread.
class AlsaWaveIn : public QueuedWaveIn {
public:
    AlsaWaveIn(snd_pcm_t* pcm, const audio::WaveFormat& format, SoundWindow* owner)
        : QueuedWaveIn(format, owner), m_pcm(pcm), m_reader([this] { readLoop(); }) {}
    // The reader checks m_quit between reads, so the join waits at most for the read in progress;
    // the PCM is closed only after the thread ends.
    ~AlsaWaveIn() override {
        m_quit = true;
        m_reader.join();
        snd_pcm_close(m_pcm);
    }

private:
    // Reads 10 ms periods for the device's life; deliver() keeps them only while started.
    void readLoop() {
        // 441 frames of 4 bytes (stereo 16-bit at 44100 Hz, as openWaveIn sets) is 10 ms, or 1764
        // bytes.
        std::vector<BYTE> period(441 * 4);
        while (!m_quit) {
            snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, period.data(), 441);
            if (got < 0) {
                // An unrecoverable error ends the thread, and the destructor's join still returns.
                if (snd_pcm_recover(m_pcm, static_cast<int>(got), 1) < 0) return;
                continue;
            }
            // Only the frames actually read are delivered, so a short read gives a shorter block.
            deliver({period.data(), static_cast<std::size_t>(got) * 4});
        }
    }

    snd_pcm_t* m_pcm;
    std::atomic<bool> m_quit{false};
    std::thread m_reader;
};

// Owns the drive's descriptor and joins the card's shared poll list so that card polling reports
// the end of play.
class AlsaCdAudio : public CdAudio, public Pollable {
public:
    AlsaCdAudio(int fd, DWORD id, cdrom_tochdr header, std::shared_ptr<PollList> polls)
        : m_fd(fd), m_id(id), m_header(header), m_polls(std::move(polls)) {
        m_polls->add(this);
    }
    ~AlsaCdAudio() override {
        // Leaves the poll list before closing so poll() is not run on a closed device.
        m_polls->remove(this);
        close();
    }
    DWORD deviceId() const override { return m_id; }
    // For a TOC whose tracks run from 1 to 12, this gives 12.
    DWORD trackCount() const override { return m_header.cdth_trk1 - m_header.cdth_trk0 + 1u; }
    DWORD firstTrack() const override { return m_header.cdth_trk0; }

    // from and to are track numbers looked up in the TOC as MSF; a to of 0 plays to the end of the
    // disc through the lead-out entry.
    MCIERROR play(DWORD from, DWORD to, SoundWindow* notify) override {
        cdrom_msf msf{};
        if (!address(from, &msf.cdmsf_min0, &msf.cdmsf_sec0, &msf.cdmsf_frame0)) return MCIERR_OUTOFRANGE;
        if (!address(to == 0 ? CDROM_LEADOUT : to, &msf.cdmsf_min1, &msf.cdmsf_sec1, &msf.cdmsf_frame1))
            return MCIERR_OUTOFRANGE;
        if (ioctl(m_fd, CDROMPLAYMSF, &msf) != 0) return MCIERR_HARDWARE;
        // A notification still pending from an earlier play is told it was superseded.
        if (m_notify) m_notify->post({MM_MCINOTIFY, m_id, MCI_NOTIFY_SUPERSEDED});
        m_notify = notify;
        return 0;
    }
    MCIERROR stop() override {
        if (m_fd < 0) return MCIERR_INVALID_DEVICE_ID;
        ioctl(m_fd, CDROMSTOP);
        // Whether or not the drive accepted the stop, a pending notification is told it was
        // aborted.
        if (m_notify) m_notify->post({MM_MCINOTIFY, m_id, MCI_NOTIFY_ABORTED});
        m_notify = nullptr;
        return 0;
    }
    MCIERROR pause() override {
        if (m_fd < 0) return MCIERR_INVALID_DEVICE_ID;
        return ioctl(m_fd, CDROMPAUSE) == 0 ? 0 : MCIERR_NONAPPLICABLE_FUNCTION;
    }
    MCIERROR resume() override {
        if (m_fd < 0) return MCIERR_INVALID_DEVICE_ID;
        return ioctl(m_fd, CDROMRESUME) == 0 ? 0 : MCIERR_NONAPPLICABLE_FUNCTION;
    }
    // Close can be repeated; stop runs first so a pending notification is answered.
    MCIERROR close() override {
        if (m_fd < 0) return 0;
        stop();
        ::close(m_fd);
        m_fd = -1;
        return 0;
    }
    // Asks the drive whether playing has ended.
    void poll() override {
        // Nothing is posted while the drive still reports play or pause. Any other status ends the
        // play (an error status as failure), and m_notify is cleared so the notification is posted
        // once.
        if (!m_notify || m_fd < 0) return;
        cdrom_subchnl sub{};
        sub.cdsc_format = CDROM_MSF;
        if (ioctl(m_fd, CDROMSUBCHNL, &sub) != 0) return;
        if (sub.cdsc_audiostatus == CDROM_AUDIO_PLAY || sub.cdsc_audiostatus == CDROM_AUDIO_PAUSED) return;
        const DWORD flags = sub.cdsc_audiostatus == CDROM_AUDIO_ERROR ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL;
        m_notify->post({MM_MCINOTIFY, m_id, flags});
        m_notify = nullptr;
    }

private:
    // Reads one TOC entry in MSF form; false when the drive rejects the track number.
    bool address(DWORD track, std::uint8_t* min, std::uint8_t* sec, std::uint8_t* frame) {
        cdrom_tocentry e{};
        e.cdte_track = static_cast<std::uint8_t>(track);
        e.cdte_format = CDROM_MSF;
        if (ioctl(m_fd, CDROMREADTOCENTRY, &e) != 0) return false;
        *min = e.cdte_addr.msf.minute, *sec = e.cdte_addr.msf.second, *frame = e.cdte_addr.msf.frame;
        return true;
    }

    int m_fd;
    DWORD m_id;
    cdrom_tochdr m_header;
    std::shared_ptr<PollList> m_polls;
    SoundWindow* m_notify = nullptr;
};

class AlsaCard : public SoundCard {
public:
    explicit AlsaCard(std::string name) : m_name(std::move(name)) {}
    UINT waveInDevices() override {
        snd_pcm_t* pcm = nullptr;
        // A nonblocking open, so a busy or missing device counts as none instead of waiting.
        if (snd_pcm_open(&pcm, m_name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return 0;
        snd_pcm_close(pcm);
        return 1;
    }
    UINT mixerDevices() override { return AlsaMixerExists(m_name) ? 1 : 0; }
    MMRESULT openWaveIn(const audio::WaveFormat& format, SoundWindow* owner, std::unique_ptr<WaveIn>* device) override {
        if (!QueuedWaveIn::canRecord(format)) return WAVERR_BADFORMAT;
        snd_pcm_t* pcm = nullptr;
        // The PCM is opened without regard to the requested format, always as 44100 Hz stereo
        // 16-bit; canRecord has already checked that the requested format is accepted.
        const int e = snd_pcm_open(&pcm, m_name.c_str(), SND_PCM_STREAM_CAPTURE, 0);
        if (e == -EBUSY) return MMSYSERR_ALLOCATED;
        if (e < 0) return MMSYSERR_NODRIVER;
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1, 100000) < 0) {
            snd_pcm_close(pcm);
            return WAVERR_BADFORMAT;
        }
        *device = std::make_unique<AlsaWaveIn>(pcm, format, owner);
        return MMSYSERR_NOERROR;
    }
    MMRESULT openMixer(UINT id, SoundWindow* owner, std::unique_ptr<Mixer>* mixer) override {
        if (id != 0) return MMSYSERR_BADDEVICEID;
        auto opened = OpenAlsaMixer(m_name, owner, m_polls);
        if (!opened) return MMSYSERR_NODRIVER;
        *mixer = std::move(opened);
        return MMSYSERR_NOERROR;
    }
    MCIERROR openCdAudio(char letter, bool, std::unique_ptr<CdAudio>* device) override {
        auto target = Drives::rawTarget(letter);
        if (!target) return MCIERR_INVALID_DEVICE_NAME;
        // Opened nonblocking so a drive without a disc still opens; the TOC header read below
        // tells the cases apart.
        const int fd = ::open(target->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == EBUSY ? MCIERR_MUST_USE_SHAREABLE : MCIERR_DEVICE_NOT_READY;
        cdrom_tochdr header{};
        if (ioctl(fd, CDROMREADTOCHDR, &header) != 0) {
            ::close(fd);
            return MCIERR_HARDWARE;  // an image file, or no disc
        }
        *device = std::make_unique<AlsaCdAudio>(fd, m_nextId++, header, m_polls);
        return 0;
    }
    // The CD devices and the mixers opened here share m_polls, so one call serves both.
    void poll() override { m_polls->pollAll(); }
    SoundClock& clock() override { return m_clock; }
    std::string describe() const override { return "alsa:" + m_name; }

private:
    std::string m_name;
    SteadySoundClock m_clock;
    DWORD m_nextId = 1;
    std::shared_ptr<PollList> m_polls = std::make_shared<PollList>();
};

}  // namespace

// A card is offered only when its capture PCM opens without blocking; otherwise this returns
// nullptr.
std::shared_ptr<SoundCard> openAlsaCard(const std::string& card) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, card.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
    snd_pcm_close(pcm);
    return std::make_shared<AlsaCard>(card);
}

}  // namespace host::sound
