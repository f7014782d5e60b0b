// The service under everything at once, as the ThreadSanitizer stage runs
// it: NBD readers on three drives, readers of the mounted files (where this
// account may mount), discs swapped and taken out, and restarts in place.
// Every read that succeeds returns the bytes of a disc that was presented;
// reads across a media change or a restart may fail, never return others.
// Bounded by counts of swaps and restarts, not by time.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/drive_service.h"
#include "driver/nbd_protocol.h"
#include "driver/nbd_test_client.h"
#include "driver/service_fixture.h"
#include "host/root/root.h"

namespace driver {
namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

constexpr int kDrives = 3;
constexpr std::size_t kFileBytes = 192 * 1024;

struct TestDisc {
    fs::path container;
    std::string iso;  // the disc's bytes, as NBD serves them
};

TestDisc makeDisc(char fill) {
    const std::string name(1, fill);
    const auto tree = ts::scratch() / ("tree-" + name);
    ts::writeFile(tree / "FILL.BIN", std::string(kFileBytes, fill));
    const auto iso = ts::scratch() / (name + ".iso");
    EXPECT_EQ(ts::runCommand({"genisoimage", "-quiet", "-R", "-o", iso.string(), tree.string()}).exitCode, 0);
    const auto twk = ts::scratch() / (name + ".twk");
    EXPECT_EQ(ts::runProgram("twk", {"create", "--compress", iso.string(), twk.string()}).exitCode, 0);
    return {twk, ts::readFile(iso)};
}

// The ContainerFiles value that presents discs[pick[i]] in drive i (-1: empty).
std::string containerFiles(const std::vector<TestDisc>& discs, const int (&pick)[kDrives]) {
    std::string out;
    for (int p : pick) out += (p < 0 ? std::string() : discs[static_cast<std::size_t>(p)].container.string()) + ";";
    return out;
}

TEST(ServiceStress, ReadersSwapsEjectsAndRestartsTogether) {
    installDrives(host::VER_PLATFORM_WIN32_WINDOWS, kDrives);
    const std::vector<TestDisc> discs{makeDisc('A'), makeDisc('B'), makeDisc('C')};
    int pick[kDrives] = {0, 1, 2};
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, containerFiles(discs, pick)));
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();
    const auto status = common::queryService();
    ASSERT_TRUE(status && status->drives.size() == kDrives);

    std::atomic<bool> done{false};
    std::atomic<int> nbdReads{0}, fileReads{0}, wrong{0};
    // A read is right when it matches the same range of one of the discs.
    auto fromSomeDisc = [&](std::size_t offset, const std::string& data) {
        for (const auto& d : discs)
            if (d.iso.compare(offset, data.size(), data) == 0) return true;
        return false;
    };
    std::vector<std::thread> threads;
    for (int r = 0; r < 2 * kDrives; ++r) {
        threads.emplace_back([&, r] {
            const std::string letter(1, status->drives[static_cast<std::size_t>(r % kDrives)].letter);
            const std::size_t sectors = discs[0].iso.size() / 2048;
            for (std::size_t k = static_cast<std::size_t>(r); !done; k += 7) {
                testing::Client c(30);
                c.tolerateEnd();
                if (!c.ok() || !c.go(letter)) {  // restarting, or an empty drive
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                for (int i = 0; i < 16 && !done; ++i, k += 13) {
                    const std::size_t offset = (k % sectors) * 2048;
                    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(
                        2048 * (1 + k % 24), discs[0].iso.size() - offset));
                    auto [error, data] = c.command(nbd::CMD_READ, offset, length);
                    if (error != 0) break;  // the disc went: a fresh connection gets the new one
                    if (data.size() != length || !fromSomeDisc(offset, data)) ++wrong;
                    ++nbdReads;
                }
            }
        });
    }
    const bool files = ::access("/dev/fuse", R_OK | W_OK) == 0 && ::geteuid() == 0;
    if (files) {
        for (int r = 0; r < kDrives; ++r) {
            threads.emplace_back([&, r] {
                const auto path = host::mediaPath(status->drives[static_cast<std::size_t>(r)].letter) / "FILL.BIN";
                while (!done) {
                    const std::string data = ts::readFile(path);
                    if (data.size() != kFileBytes) {  // not mounted at this moment, or cut off by an eject
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                    if (data != std::string(kFileBytes, 'A') && data != std::string(kFileBytes, 'B') &&
                        data != std::string(kFileBytes, 'C'))
                        ++wrong;
                    ++fileReads;
                }
            });
        }
    }

    // Swaps and ejects, with a restart in place after every tenth.
    constexpr int kChanges = 40;
    for (int change = 1; change <= kChanges; ++change) {
        for (int i = 0; i < kDrives; ++i) pick[i] = (change + i) % 4 == 3 ? -1 : (change + i) % 3;
        ASSERT_TRUE(common::writeProductString(common::kContainerFiles, containerFiles(discs, pick)));
        if (change % 10 == 0) {
            std::string message;
            ASSERT_EQ(common::restartService({}, std::chrono::seconds(120), &message), host::ERROR_SUCCESS)
                << message << service.log();
        } else {
            const auto now = common::queryService();
            ASSERT_TRUE(now) << service.log();
            EXPECT_EQ(sendRescan(host::VER_PLATFORM_WIN32_WINDOWS, *now, 0, true), host::ERROR_SUCCESS);
        }
        // Let the readers meet each state before the next change.
        const int before = nbdReads.load(), filesBefore = fileReads.load();
        for (int i = 0; i < 500 && (nbdReads.load() < before + 8 || (files && fileReads.load() == filesBefore)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(nbdReads.load(), kChanges);
    if (files) EXPECT_GT(fileReads.load(), 0);
    EXPECT_TRUE(service.running()) << service.log();
    const auto after = common::queryService();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->boot, 1u + kChanges / 10);
    for (int i = 0; i < kDrives; ++i)
        EXPECT_EQ(after->drives[static_cast<std::size_t>(i)].container,
                  pick[i] < 0 ? std::string() : discs[static_cast<std::size_t>(pick[i])].container.string());
}

}  // namespace
}  // namespace driver
