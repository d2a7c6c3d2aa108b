/*
 * Builds a seeded, repeatable tree of folders and files for scan benchmarks, walks such a tree in
 * plain C as a lower bound, and empties the page cache between runs. MakeSynthLibrary draws every
 * choice from one mt19937, so the order of pick calls fixes the tree: adding or moving a call
 * changes every later file for the same seed.
 */
#include "synthlibrary.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <strings.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const std::array<const char *, 12> kWords = {"Blue", "Night", "River", "Gold", "Echo", "Storm",
                                             "Velvet", "Iron", "Paper", "Neon", "Silent", "Wild"};

// The bytes, with a hole of holeBytes after the first holeAt of them.
void writeFile(const std::string &path, const std::string &bytes, std::size_t holeAt = 0, std::size_t holeBytes = 0)
{
    // Writes the first head bytes, skips holeBytes with lseek, then writes the rest; with
    // holeBytes 0, head is the whole string. For 2000 bytes, holeAt 100 and holeBytes 5000, the
    // file is 7000 bytes long and bytes 100 to 5099 read as zeros. Any failure prints the path's
    // error and ends the process.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::size_t head = holeBytes ? holeAt : bytes.size();
    bool ok = fd >= 0 && ::write(fd, bytes.data(), head) == static_cast<ssize_t>(head);
    if (ok && holeBytes) {
        const std::size_t rest = bytes.size() - head;
        ok = ::lseek(fd, off_t(holeBytes), SEEK_CUR) >= 0
            && ::write(fd, bytes.data() + head, rest) == static_cast<ssize_t>(rest);
    }
    if (!ok) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

std::string bigEndian(std::uint32_t n)
{
    return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

std::string syncsafe(std::uint32_t n)
{
    // Seven bits per byte with the top bit clear: 1000 becomes 0, 0, 7, 104, since 1000 is 7 times
    // 128 plus 104. Bits from 2^28 up are lost.
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// An ID3v2.3 text frame in ISO-8859-1.
std::string textFrame(const char *id, const std::string &text)
{
    // The size counts the leading zero byte that selects the encoding, so it is one more than the
    // text; the two zero bytes after it are the frame flags.
    return std::string(id) + bigEndian(std::uint32_t(text.size() + 1)) + std::string(2, '\0') + '\0' + text;
}

std::string field(const std::string &text, std::size_t width, char fill)
{
    // Cuts to width, then pads with fill, so the result is always width bytes: field("Blue Night",
    // 4, ' ') gives "Blue".
    std::string out = text.substr(0, width);
    out.append(width - out.size(), fill);
    return out;
}
} // namespace

SynthLibrary MakeSynthLibrary(const std::string &root, int files, int folders, std::uint32_t seed,
                              int id3v2PictureBytes)
{
    std::mt19937 rng(seed);
    // Gives a value from 0 to n - 1; n must be positive, so folders must be at least 1.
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
        // pick(i) chooses among the i folders made so far, so the parent always exists; the index
        // i in the name keeps siblings apart.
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
        std::size_t holeAt = 0;
        std::size_t holeBytes = 0;
        // A negative id3v2PictureBytes selects the ID3v1-only layout below; zero still writes an
        // empty picture frame.
        if (song && id3v2PictureBytes >= 0) {
            name += ".mp3";
            ++made.songs;
            const std::string title = words(3), artist = words(1) + " Band", album = words(2);
            const std::string year = std::to_string(1960 + pick(60));
            std::string frames = textFrame("TIT2", title) + textFrame("TPE1", artist) + textFrame("TALB", album)
                + textFrame("TYER", year) + textFrame("TRCK", std::to_string(1 + pick(12)) + "/12")
                + textFrame("TCON", "(" + std::to_string(pick(148)) + ")")
                + "COMM" + bigEndian(4 + 11) + std::string(2, '\0') + '\0' + "eng" + '\0' + "Ripped well";
            const std::string pictureHead = std::string(1, '\0') + "image/jpeg" + '\0' + '\3' + '\0';
            // The frame size counts the 14-byte picture head plus the picture, though only the
            // head is in the string; the picture itself becomes the hole.
            frames += "APIC" + bigEndian(std::uint32_t(pictureHead.size() + std::size_t(id3v2PictureBytes)))
                + std::string(2, '\0') + pictureHead;
            // The hole starts after the 10-byte tag header and all frames, where the picture data
            // belongs.
            holeAt = 10 + frames.size();
            holeBytes = std::size_t(id3v2PictureBytes);
            const std::size_t padding = 1024;
            // The syncsafe size leaves out the 10-byte header but includes the picture hole and
            // the padding.
            const std::string tag = "ID3" + std::string{'\3', '\0', '\0'}
                + syncsafe(std::uint32_t(frames.size() + holeBytes + padding)) + frames;
            // The trailing ID3v1 block is 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes and repeats
            // the ID3v2 title, artist, album and year, filled with zeros.
            bytes = tag + std::string(padding, '\0') + bytes + "TAG" + field(title, 30, '\0') + field(artist, 30, '\0')
                + field(album, 30, '\0') + field(year, 4, '\0') + field("", 30, '\0') + char(pick(148));
            ++made.tagged;
        } else if (song) {
            name += pick(20) == 0 ? ".MP3" : ".mp3";
            ++made.songs;
            // About one song in twenty stays untagged here; genre 255 appears in about a tenth of
            // the tagged ones.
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
        writeFile(dir + "/" + name, bytes, holeAt, holeBytes);
        // Adds the hole, so bytes is the files' logical size, not the disk space they take.
        made.bytes += bytes.size() + holeBytes;
        ++made.files;
    }
    return made;
}


static bool endsInMp3(const char *name)
{
    const std::size_t n = std::strlen(name);
    // Compares the last three characters without regard to case and needs no dot, so both x.Mp3
    // and xmp3 count.
    return n >= 3 && strcasecmp(name + n - 3, "mp3") == 0;
}

// The floor: breadth-first opendir/readdir, and for each mp3 open, fstat, pread, close.
ReferenceWalkResult ReferenceWalk(const std::string &root, bool readHead)
{
    ReferenceWalkResult result;
    std::deque<std::string> queue{root};
    while (!queue.empty()) {
        const std::string dir = std::move(queue.front());
        queue.pop_front();
        DIR *d = ::opendir(dir.c_str());
        if (!d)
            continue;
        while (const dirent *e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            std::string path = dir + "/" + e->d_name;
            // Only entries that report DT_DIR are descended into; an entry of DT_UNKNOWN type is
            // handled as a file.
            if (e->d_type == DT_DIR) {
                queue.push_back(std::move(path));
                continue;
            }
            if (!endsInMp3(e->d_name))
                continue;
            ++result.songs;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // A song that cannot be opened still counts in songs but never in tags.
            if (fd < 0)
                continue;
            struct stat st {};
            char tag[128];
            static char head[4096];
            if (readHead) // the read is what is measured; its bytes are not looked at
                (void)!::pread(fd, head, sizeof head, 0);
            // A file of 128 bytes or fewer never counts as tagged; otherwise its last 128 bytes
            // must begin with TAG.
            if (::fstat(fd, &st) == 0 && st.st_size > 128 && ::pread(fd, tag, 128, st.st_size - 128) == 128
                && std::memcmp(tag, "TAG", 3) == 0)
                ++result.tags;
            ::close(fd);
        }
        ::closedir(d);
    }
    return result;
}

bool DropPageCache()
{
    ::sync();
    // Writing 3 frees the page cache along with dentries and inodes; without permission the open
    // or the write fails, and bool(drop) is then false.
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3" << std::flush;
    return bool(drop);
}
