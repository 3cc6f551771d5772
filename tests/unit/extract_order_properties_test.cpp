// Properties of the pieces that keep a threaded extraction equal to a sequential one, over
// random inputs: the name key errs only towards "the same name", the directories known
// fresh never call a name free that is taken, the ordered output keeps the archive's order
// whatever order the jobs finish in.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extract/fresh_dirs.h"
#include "extract/name_key.h"
#include "extract/ordered_output.h"
#include "listing/lister.h"

namespace {

// What a folding file system could take a name for: ASCII letters in one case, trailing
// dots and blanks off.
std::string folded(const std::string& name) {
    std::string out = name;
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool has_wild_byte(const std::string& name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '~'; });
}

std::string random_name(std::mt19937& rnd) {
    static const char ALPHABET[] = "aAbB. ~\xc3\xa9";
    const std::size_t length = 1 + rnd() % 4;
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
        name.push_back(ALPHABET[rnd() % (sizeof ALPHABET - 1)]);
    return name;
}

TEST(NameKeyProperty, NamesAFileSystemMayTakeForOneAlwaysMayMatch) {
    std::mt19937 rnd(1);
    for (int i = 0; i < 20000; ++i) {
        const std::string a = random_name(rnd);
        const std::string b = random_name(rnd);
        const bool same_folded = folded(a) == folded(b) || has_wild_byte(a) || has_wild_byte(b);
        if (same_folded) {
            EXPECT_TRUE(may_match(name_key(a), name_key(b))) << a << " / " << b;
        }
        // Where names are their bytes, equal bytes alone are the same name.
        if (a == b) {
            EXPECT_TRUE(may_match(name_key(a, false), name_key(b, false)));
        }
    }
}

TEST(FreshDirsProperty, NeverCallsANameFreeThatIsTaken) {
    std::mt19937 rnd(2);
    for (int round = 0; round < 20; ++round) {
        FreshDirs fresh;
        // The model: for each directory made, the names put in it since.
        std::map<uint64_t, std::vector<std::string>> made;
        for (int step = 0; step < 20000; ++step) {
            const DirIdentity dir{1, 1 + rnd() % 700};  // more than it keeps: it starts over
            const std::string name = random_name(rnd);
            switch (rnd() % 3) {
                case 0:
                    fresh.made(dir);
                    made[dir.inode].clear();
                    break;
                case 1:
                    fresh.put(dir, name_key(name));
                    made[dir.inode].push_back(name);
                    break;
                default: {
                    if (!fresh.free(dir, name_key(name))) break;
                    const auto it = made.find(dir.inode);
                    ASSERT_NE(it, made.end()) << "a directory never made called fresh";
                    for (const std::string& there : it->second) {
                        ASSERT_FALSE(folded(there) == folded(name) || has_wild_byte(there) ||
                                     has_wild_byte(name))
                            << name << " called free beside " << there;
                    }
                }
            }
        }
    }
}

// The run's output: listing and messages both land here, in the order written.
std::string written;

int write_listing(int, const char* bytes, unsigned count) {
    written.append(bytes, count);
    return static_cast<int>(count);
}

void write_message(void*, const char* bytes, std::size_t count) {
    written.append(bytes, count);
}

TEST(OrderedOutputProperty, KeepsTheOrderWhateverOrderJobsFinishIn) {
    for (unsigned seed = 0; seed < 30; ++seed) {
        written.clear();
        Lister lister(1, 1, write_listing);
        Messages messages(write_message, nullptr);
        OrderedOutput output(6, lister, messages);
        std::mt19937 rnd(seed);

        // Parts handed to the job thread, which finishes what it has in a random order.
        std::mutex lock;
        std::condition_variable more;
        std::vector<std::pair<uint64_t, std::string>> handed;
        bool all_handed = false;
        std::thread jobs([&] {
            std::mt19937 order(seed + 100);
            for (;;) {
                std::vector<std::pair<uint64_t, std::string>> batch;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    more.wait(hold, [&] { return all_handed || !handed.empty(); });
                    if (handed.empty()) return;
                    batch.swap(handed);
                }
                std::shuffle(batch.begin(), batch.end(), order);
                for (const auto& [part, text] : batch) {
                    output.add_job_text(part, text.data(), text.size());
                    output.job_finished(part, false, false);
                }
            }
        });

        std::string expected;
        for (int i = 0; i < 300; ++i) {
            const std::string line = "entry " + std::to_string(i) + "\n";
            output.add(true, line.data(), line.size());
            expected += line;
            if (rnd() % 2 == 0) {
                const std::string text = "job " + std::to_string(i) + "\n";
                const uint64_t part = output.attach_job();
                output.close();
                expected += text;
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    handed.emplace_back(part, text);
                }
                more.notify_one();
            }
            output.write_ready();
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            all_handed = true;
        }
        more.notify_one();
        output.close();
        output.write_all();
        jobs.join();
        EXPECT_EQ(written, expected) << "seed " << seed;
    }
}

}  // namespace
