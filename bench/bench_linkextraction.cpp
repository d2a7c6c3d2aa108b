// Link extraction against memchr over the same bytes, and how long a cancel of ten
// transfers hanging on a silent server takes.
//
// Build in Release for real figures:
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target bench_linkextraction
//   build-rel/bench/bench_linkextraction
// Every case on a page counts the bytes of the page as held in memory (UTF-16, two bytes
// a character), so its MB/s compares directly with the memchr cases of that page: one
// memchr pass for a byte that never occurs (the memory's speed), and memchr visiting
// every '<' in turn (the least a tag scanner must do). A plain character-by-character
// scanner of the same rules is measured beside them for calibration.

#include "cinternettransfer.h"
#include "mlinkextraction.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// A search result page: table rows with an FTP link, a size, a relative "more" link and an
// image, like the answers of the sites in the site list.
QString realisticPage()
{
    QString page = QStringLiteral("<html><head><title>Search results</title></head><body>\n<table>\n");
    page.reserve(10 * kMiB + 512);
    for (int k = 0; page.size() < 10 * kMiB; ++k) {
        page += QStringLiteral(
                    "<tr class=\"row\"><td class=\"icon\"><img src=\"/img/mp3.gif\" alt=\"\"></td>"
                    "<td><a href=\"ftp://ftp%1.example.org/pub/music/Artist%20%2/Album%20%3/Track%20%4.mp3\" "
                    "title=\"Track %4\">Artist %2 - <b>Track %4</b>.mp3</a></td><td class=\"size\">%5.%6 MB</td>"
                    "<td><a href=\"/search?q=artist+%2&amp;page=2\">more</a></td></tr>\n")
                    .arg(k % 97)
                    .arg(k)
                    .arg(k % 13)
                    .arg(k % 20)
                    .arg(k % 9)
                    .arg(k % 10);
    }
    page += QStringLiteral("</table></body></html>\n");
    return page;
}

// 10 MiB of "<a" and no "</a>" anywhere.
QString openingsPage()
{
    return QString(QStringLiteral("<a")).repeated(5 * kMiB);
}

// 5 MiB of href fragments without a closing quote or '>', then one "</a>": every anchor
// shares that distant close.
QString fragmentsPage()
{
    const QString fragment = QStringLiteral("<a href=\"ftp://ftp.example.org/pub/file%20name");
    return QString(fragment).repeated(5 * kMiB / fragment.size()) + QStringLiteral("</a>");
}

const QString &page(int which)
{
    static const QString pages[] = {realisticPage(), openingsPage(), fragmentsPage()};
    return pages[which];
}

const char *const kPageNames[] = {"realistic 10MiB", "10MiB of <a", "5MiB href fragments"};

void BM_ExtractLinks(benchmark::State &state)
{
    const QString &text = page(static_cast<int>(state.range(0)));
    qsizetype links = 0;
    for (auto _ : state) {
        const QList<harvix::LinkEntry> entries = harvix::ExtractLinks(text);
        links = entries.size();
        benchmark::DoNotOptimize(entries.constData());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.SetLabel(kPageNames[state.range(0)]);
    state.counters["links"] = static_cast<double>(links);
}

// memchr over the page's UTF-16 bytes, for a byte that never occurs: one full pass.
void BM_Memchr(benchmark::State &state)
{
    const QString &text = page(static_cast<int>(state.range(0)));
    const auto bytes = static_cast<std::size_t>(text.size()) * 2;
    for (auto _ : state) {
        const void *hit = std::memchr(text.constData(), 0x01, bytes);
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.SetLabel(kPageNames[state.range(0)]);
}

// memchr visiting every '<' of the page's UTF-16 bytes in turn: the least a tag scanner
// must do, one call per tag opener.
void BM_MemchrEveryTag(benchmark::State &state)
{
    const QString &text = page(static_cast<int>(state.range(0)));
    const auto *begin = reinterpret_cast<const char *>(text.constData());
    const char *end = begin + text.size() * 2;
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const char *p = begin; (p = static_cast<const char *>(std::memchr(p, '<', end - p))) != nullptr; ++p)
            ++hits;
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * (end - begin));
    state.SetLabel(kPageNames[state.range(0)]);
    state.counters["tags"] = static_cast<double>(hits);
}

// For calibration: the same rules as a plain character-by-character scanner (linear, each
// search resuming where the last stopped, no wide compares).
struct PlainLink { qsizetype url, urlLength, text, textLength; };

std::vector<PlainLink> plainExtract(QStringView page)
{
    const char16_t *p = page.utf16();
    const qsizetype n = page.size();
    const auto lower = [](char16_t c) { return static_cast<char16_t>(c | 0x20); };
    const auto isClose = [&](qsizetype i) { return p[i] == '<' && p[i + 1] == '/' && lower(p[i + 2]) == 'a' && p[i + 3] == '>'; };
    const auto isHref = [&](qsizetype i) {
        return lower(p[i]) == 'h' && lower(p[i + 1]) == 'r' && lower(p[i + 2]) == 'e' && lower(p[i + 3]) == 'f'
            && p[i + 4] == '=' && p[i + 5] == '"';
    };
    std::vector<PlainLink> links(1, PlainLink{0, 0, 0, 0});
    qsizetype close = -1, gt = -1, href = -1, quote = -1;
    for (qsizetype a = 0; a + 1 < n; ++a) {
        if (p[a] != '<' || lower(p[a + 1]) != 'a')
            continue;
        if (close < a)
            for (close = a; close + 3 < n && !isClose(close); ++close) {}
        if (close + 3 >= n)
            break;
        if (href < a)
            for (href = a; href + 5 < n && !isHref(href); ++href) {}
        if (href + 5 >= n)
            break;
        if (gt < a)
            for (gt = a; p[gt] != '>'; ++gt) {}
        if (href > gt)
            continue;
        const qsizetype s = href + 6;
        if (quote < s)
            for (quote = s; quote < n && p[quote] != '"'; ++quote) {}
        qsizetype urlLength = quote < gt ? quote - s : gt - 1 - s;
        if (urlLength < 0)
            continue;
        const PlainLink link{s, urlLength, gt + 1, gt < close ? close - gt - 1 : 0};
        if (links.back().urlLength != 0)
            links.push_back(link);
        else
            links.back() = link;
    }
    return links;
}

void BM_PlainScanner(benchmark::State &state)
{
    const QString &text = page(static_cast<int>(state.range(0)));
    std::size_t links = 0;
    for (auto _ : state) {
        const std::vector<PlainLink> entries = plainExtract(text);
        links = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.SetLabel(kPageNames[state.range(0)]);
    state.counters["links"] = static_cast<double>(links);
}

BENCHMARK(BM_ExtractLinks)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memchr)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrEveryTag)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanner)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A server that accepts connections and never sends a byte.
class SilentServer
{
public:
    SilentServer()
    {
        mListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(mListener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(mListener, 64);
        ::getsockname(mListener, reinterpret_cast<sockaddr *>(&address), &length);
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { acceptLoop(); });
    }
    ~SilentServer()
    {
        mStop = true;
        mThread.join();
        for (int socket : mAccepted)
            ::close(socket);
        ::close(mListener);
    }
    int port() const { return mPort; }

private:
    void acceptLoop()
    {
        while (!mStop) {
            pollfd ready{mListener, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                const int socket = ::accept(mListener, nullptr, nullptr);
                if (socket >= 0)
                    mAccepted.push_back(socket);
            }
        }
    }

    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::vector<int> mAccepted;
    std::thread mThread;
};

// Wall time from the first Cancel until all ten OpenURL calls have returned.
void BM_CancelTenHangingTransfers(benchmark::State &state)
{
    SilentServer server;
    const QString url = QStringLiteral("http://127.0.0.1:%1/hang").arg(server.port());
    double slowest = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<harvix::CInternetTransfer>> transfers;
        std::vector<std::thread> workers;
        for (int i = 0; i < 10; ++i) {
            transfers.push_back(std::make_unique<harvix::CInternetTransfer>());
            workers.emplace_back([&transfer = *transfers.back(), &url] {
                QString text;
                QString error;
                transfer.OpenURL(url, &text, &error);
            });
        }
        for (const auto &transfer : transfers) {
            while (!transfer->StillExecuting())
                std::this_thread::yield();
        }
        // Let every request reach the server and settle into waiting for an answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        const auto start = std::chrono::steady_clock::now();
        for (const auto &transfer : transfers)
            transfer->Cancel();
        for (std::thread &worker : workers)
            worker.join();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        slowest = std::max(slowest, elapsed.count());
    }
    state.counters["slowest_ms"] = slowest * 1000;
}

BENCHMARK(BM_CancelTenHangingTransfers)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
