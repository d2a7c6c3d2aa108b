#include "synthlibrary.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const std::array<const char *, 12> kWords = {"Blue", "Night", "River", "Gold", "Echo", "Storm",
                                             "Velvet", "Iron", "Paper", "Neon", "Silent", "Wild"};

void writeFile(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

std::string field(const std::string &text, std::size_t width, char fill)
{
    std::string out = text.substr(0, width);
    out.append(width - out.size(), fill);
    return out;
}
} // namespace

SynthLibrary MakeSynthLibrary(const std::string &root, int files, int folders, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
    auto words = [&](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += std::string(i ? " " : "") + kWords[static_cast<std::size_t>(pick(int(kWords.size())))];
        return text;
    };

    SynthLibrary made;
    // Each new folder goes under a random earlier one, so depth varies from 1 to a dozen or so.
    std::vector<std::string> dirs = {root};
    ::mkdir(root.c_str(), 0755);
    for (int i = 1; i < folders; ++i) {
        const std::string dir = dirs[static_cast<std::size_t>(pick(i))] + "/" + words(2) + " " + std::to_string(i);
        if (::mkdir(dir.c_str(), 0755) != 0) {
            std::perror(dir.c_str());
            std::exit(1);
        }
        dirs.push_back(dir);
    }
    made.folders = folders;

    for (int i = 0; i < files; ++i) {
        const std::string &dir = dirs[static_cast<std::size_t>(pick(folders))];
        const bool song = pick(10) != 0;
        std::string name = std::to_string(i) + " - " + words(3);
        std::string bytes(static_cast<std::size_t>(300 + pick(1700)), '\0');
        for (char &c : bytes)
            c = static_cast<char>('a' + pick(26));
        if (song) {
            name += pick(20) == 0 ? ".MP3" : ".mp3";
            ++made.songs;
            if (pick(20) != 0) {
                const char fill = pick(2) ? ' ' : '\0';
                const int genre = pick(10) == 0 ? 255 : pick(148);
                bytes += "TAG" + field(words(3), 30, fill) + field(words(1) + " Band", 30, fill)
                    + field(words(2), 30, fill) + field(std::to_string(1960 + pick(60)), 4, fill)
                    + field("", 30, fill) + static_cast<char>(genre);
                ++made.tagged;
            }
        } else {
            name += pick(2) ? ".jpg" : ".txt";
        }
        writeFile(dir + "/" + name, bytes);
        made.bytes += bytes.size();
        ++made.files;
    }
    return made;
}
