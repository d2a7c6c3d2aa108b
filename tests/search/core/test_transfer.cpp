/*
 * Checks CInternetTransfer::OpenURL against a local HTTP server child process and a pyftpdlib FTP
 * server, looking at the returned text, the error string and HttpError after each fetch. The
 * fixture starts the HTTP server over a fresh TestDir, and tests write files into that root before
 * fetching them. The server records what reached it, and requests() and stats() read that record
 * back, so tests can check the escaped request path, the open connection count, or that no request
 * was made. Cancel and ResetCancel are tested both on a transfer hanging on another thread and
 * with a cancel set before the fetch starts.
 */
#include "cinternettransfer.h"
#include "testfiles.h"
#include "testservers.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QJsonObject>
#include <QTcpServer>

#include <chrono>
#include <future>

using harvix::CInternetTransfer;
using testing::HasSubstr;

namespace {

class TransferTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test fetches from a
        // server whose port was never read.
        if (!server.ok())
            FAIL() << "the local HTTP server did not start";
    }

    // root is declared before server, so it is built first and the server starts over an existing
    // directory; members are destroyed in reverse order, so the server stops before root goes.
    TestDir root;
    LocalHttpServer server{root.path()};
    CInternetTransfer transfer;
    // Shared by every case in a test; a case either overwrites them or checks them first.
    QString text;
    QString error;
};

// A port with nothing listening on it.
quint16 closedPort()
{
    // The system picks a free port for the probe, and the probe frees it when it goes out of scope
    // on return, so nothing listens there unless another program takes the port in between.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

TEST_F(TransferTest, ReturnsTheBodyAsText)
{
    // Two different byte forms of one text; both cases below expect OpenURL to give the same
    // QString.
    root.write(QStringLiteral("utf8.html"), "caf\xc3\xa9 \xe2\x82\xac");
    root.write(QStringLiteral("ansi.html"), "caf\xe9 \x80");
    root.write(QStringLiteral("a b.html"), "blank");
    struct Case { QString path, expected; };
    const Case cases[] = {
        {"/utf8.html", QStringLiteral("caf\u00e9 \u20ac")},
        {"/ansi.html", QStringLiteral("caf\u00e9 \u20ac")},
        // Blanks travel escaped; the address itself keeps them.
        {"/a b.html?q=two words", "blank"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(transfer.OpenURL(server.url(c.path), &text, &error)) << qPrintable(error);
        EXPECT_EQ(text, c.expected) << qPrintable(c.path);
        EXPECT_TRUE(error.isEmpty());
    }
    // Only the last request is checked, which is the third case: the blank in the path went as %20
    // and the blank in the query as +.
    EXPECT_EQ(server.requests().last(), QStringLiteral("/a%20b.html?q=two+words"));
    // Once OpenURL has returned on this thread, the transfer no longer counts as running.
    EXPECT_FALSE(transfer.StillExecuting());
}

// A page with an HTTP error status is still given (such pages may hold links), and the
// status is there to be logged with its code.
TEST_F(TransferTest, AnHttpErrorStatusIsToldWithItsCode)
{
    // An empty status means success; the redirect cases show that the status comes from the page
    // finally reached, not from the redirect itself.
    struct Case { QString path; QString status; };
    const Case cases[] = {
        {"/status?code=200", ""},
        {"/status?code=404", "HTTP 404 Not Found"},
        {"/status?code=500", "HTTP 500 Internal Server Error"},
        {"/status?code=410", "HTTP 410 Gone"},
        {"/redirect?to=/status?code=403", "HTTP 403 Forbidden"},
        {"/redirect?to=/status?code=200", ""},
        {"/no-such-file.html", "HTTP 404 File not found"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(transfer.OpenURL(server.url(c.path), &text, &error)) << qPrintable(c.path) << qPrintable(error);
        EXPECT_EQ(transfer.HttpError(), c.status) << qPrintable(c.path);
        // Only the /status and /redirect routes serve the page that holds the link; the
        // missing-file page's body is not checked.
        if (c.path.startsWith(u"/status") || c.path.startsWith(u"/redirect")) {
            EXPECT_THAT(text.toStdString(), HasSubstr("ftp://h.example/x.mp3")) << qPrintable(c.path);
        }
    }
    // With no connection there is no page, so OpenURL fails and HttpError stays empty.
    EXPECT_FALSE(transfer.OpenURL(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), &text, &error));
    EXPECT_EQ(transfer.HttpError(), QString()) << "no page, no status";
}

TEST_F(TransferTest, FailuresCarryLibcurlsOwnMessage)
{
    // message is a substring of libcurl's error text; both the bare protocols and a redirect to a
    // file: address are refused, and /loop exceeds the redirect limit of 10.
    struct Case { QString url; const char *message; };
    const Case cases[] = {
        {"", "URL using bad/illegal format or missing URL"},
        {"file:///etc/passwd", "Protocol \"file\" not supported or disabled in libcurl"},
        {server.url("/redirect?to=file:///etc/passwd"), "Protocol \"file\" not supported or disabled in libcurl"},
        {"gopher://127.0.0.1/", "Protocol \"gopher\" not supported or disabled in libcurl"},
        {server.url("/loop"), "Maximum (10) redirects followed"},
        {server.url("/big"), "Maximum file size exceeded"},
        {server.url("/big-announced"), "Maximum file size exceeded"},
        {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), "Couldn't connect to server"},
    };
    for (const Case &c : cases) {
        // Filled before each case so that the check below shows a failed fetch empties the text
        // rather than leaving it as it was.
        text = QStringLiteral("stale");
        EXPECT_FALSE(transfer.OpenURL(c.url, &text, &error)) << qPrintable(c.url);
        EXPECT_THAT(error.toStdString(), HasSubstr(c.message)) << qPrintable(c.url);
        EXPECT_TRUE(text.isEmpty()) << qPrintable(c.url);
    }
}

TEST_F(TransferTest, CancelFromAnotherThreadEndsAHangingTransfer)
{
    // The fetch runs on its own thread and writes text and error by reference; this thread reads
    // them only after fetch.get() has returned.
    auto fetch = std::async(std::launch::async, [&] { return transfer.OpenURL(server.url("/hang"), &text, &error); });
    // Waits until the server counts one open connection, so Cancel reaches a transfer already
    // running rather than one not yet begun.
    ASSERT_TRUE(WaitUntil([&] { return server.stats().value("current").toInt() == 1; }));
    EXPECT_TRUE(transfer.StillExecuting());

    transfer.Cancel();
    ASSERT_EQ(fetch.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the transfer did not end";
    EXPECT_FALSE(fetch.get());
    // The cancel ends the transfer through a libcurl callback, so the error is libcurl's text for
    // an abort asked for by a callback.
    EXPECT_EQ(error, QStringLiteral("Operation was aborted by an application callback"));
    EXPECT_FALSE(transfer.StillExecuting());
    // The server sees the connection go.
    EXPECT_TRUE(WaitUntil([&] { return server.stats().value("current").toInt() == 0; }));
}

TEST_F(TransferTest, ACancelBeforeTheFetchHoldsUntilReset)
{
    root.write(QStringLiteral("page.html"), "page");
    // The cancel is set before any fetch and still stops it; the empty request list below shows
    // nothing reached the server.
    transfer.Cancel();
    EXPECT_FALSE(transfer.OpenURL(server.url("/page.html"), &text, &error));
    EXPECT_EQ(error, QStringLiteral("Operation was aborted by an application callback"));
    EXPECT_TRUE(server.requests().isEmpty());

    // Without ResetCancel the earlier cancel would stop this fetch as well.
    transfer.ResetCancel();
    ASSERT_TRUE(transfer.OpenURL(server.url("/page.html"), &text, &error)) << qPrintable(error);
    EXPECT_EQ(text, QStringLiteral("page"));
}

TEST(TransferFtp, FetchesAFileFromAnFtpServer)
{
    TestDir root;
    root.write(QStringLiteral("list.html"), "<a href=\"ftp://x/y\">y</a>");
    LocalFtpServer ftp(root.path());
    // ok() is false when no connection to the chosen port succeeded.
    ASSERT_TRUE(ftp.ok()) << "pyftpdlib did not start";
    CInternetTransfer transfer;
    QString text;
    QString error;
    ASSERT_TRUE(transfer.OpenURL(ftp.url("/list.html"), &text, &error)) << qPrintable(error);
    EXPECT_EQ(text, QStringLiteral("<a href=\"ftp://x/y\">y</a>"));
    // Only that a missing file fails with some message is checked, not the message's text.
    EXPECT_FALSE(transfer.OpenURL(ftp.url("/missing.html"), &text, &error));
    EXPECT_FALSE(error.isEmpty());
}
