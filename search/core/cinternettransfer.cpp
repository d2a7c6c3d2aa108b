/*
 * Fetches one address per OpenURL through a libcurl easy handle that a multi handle drives. Impl
 * holds both handles, the growing body, the last HTTP status line, the error buffer and the cancel
 * and running flags. The constructor sets the options once through setDefaults. Each OpenURL then
 * resets the per-call state, escapes the address, and lets run poll until the transfer ends, fails
 * or is cancelled. It then decodes the body and derives the HTTP error text. The cancel flag stays
 * set across calls until ResetCancel, so every OpenURL after a Cancel fails at its first check.
 */
#include "cinternettransfer.h"

#include "mansi.h"
#include "mgeneral.h"
#include "mlinkextraction.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace harvix {

namespace {

void initCurlOnce()
{
    // curl_global_init must run before any other libcurl call and must not run on several threads
    // at once; call_once makes every CInternetTransfer share one call.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString curlText(const char *text)
{
    // libcurl messages are NUL-terminated byte strings; they are decoded the same way as page
    // bodies.
    return DecodeUtf8OrAnsi(QByteArrayView(text, qstrlen(text)));
}

// libcurl refuses a raw blank in an address, but keywords go into the templates as typed.
// Its own parser escapes blanks and non-ASCII characters and leaves existing escapes alone;
// an address it cannot parse is passed on unchanged so the transfer reports the failure.
QByteArray wireAddress(const QString &url)
{
    const QByteArray raw = url.toUtf8();
    CURLU *parsed = curl_url();
    QByteArray result = raw;
    char *out = nullptr;
    // If curl_url fails, or either the set or the get step fails, result keeps the raw UTF-8
    // bytes.
    if (parsed != nullptr
        && curl_url_set(parsed, CURLUPART_URL, raw.constData(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_URL, &out, 0) == CURLUE_OK)
        result = QByteArray(out);
    curl_free(out);
    curl_url_cleanup(parsed);
    return result;
}

} // namespace

struct CInternetTransfer::Impl
{
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    // Atomic because Cancel and StillExecuting run on other threads than OpenURL.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> executing{false};
    QByteArray body;
    QByteArray statusLine; // the last HTTP status line (redirects come before it)
    // Set by writeBody so that run reports the size limit rather than the write failure libcurl
    // sees.
    bool tooLarge = false;
    // libcurl writes its detailed message here; OpenURL empties it first so that an earlier call's
    // message is not reported.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray userAgent;

    static size_t writeBody(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        const size_t bytes = size * count;
        // Example: with 33,554,000 bytes held, a 16,384-byte chunk would pass 33,554,432, so it is
        // refused and nothing of it is kept.
        if (self->body.size() + static_cast<qint64>(bytes) > kMaxBodyBytes) {
            self->tooLarge = true;
            return 0; // any short count fails the transfer
        }
        self->body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }

    static size_t readHeader(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        const size_t bytes = size * count;
        // Only the first 256 bytes of a header line are looked at. Each response of a redirect
        // chain overwrites the line, so the final response's status stays.
        const QByteArray line = QByteArray(data, qsizetype(std::min<size_t>(bytes, 256))).trimmed();
        if (line.startsWith("HTTP/"))
            self->statusLine = line;
        return bytes;
    }

    void setDefaults()
    {
        // Keeps libcurl from using signals for its time-outs, as those do not work with several
        // threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
        // The same list applies to redirects, so a redirect cannot switch the transfer to another
        // scheme.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
#else
        const long protocols = CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FTP | CURLPROTO_FTPS;
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS, protocols);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, protocols);
#endif
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // The peer's certificate and the host name are both checked.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
        // A transfer that moves less than 1 byte per second for 60 seconds is ended.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(kDefaultTimeLimit.count()));
        // Fails at once when the size is announced; writeBody catches the rest.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::writeBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::readHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        userAgent = "harvix/" + VersionString().toLatin1();
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData());
    }

    // Drives the transfer through the multi handle, so a wake-up from Cancel ends the wait
    // at once. Returns an empty string on success, else the failure's description.
    QString run()
    {
        // The handle is added anew on each run and removed at its end, so the same easy handle
        // serves every OpenURL.
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            return curlText(curl_easy_strerror(CURLE_FAILED_INIT));
        QString failure;
        bool finished = false;
        while (!finished) {
            // Checked before every perform, so a Cancel made before or between calls ends the loop
            // without moving a byte.
            if (cancelled.load()) {
                failure = curlText(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
                break;
            }
            int running = 0;
            CURLMcode code = curl_multi_perform(multi, &running);
            // running == 0 means libcurl has nothing left to do; the outcome is read from the
            // message queue below.
            if (code == CURLM_OK && running == 0) {
                finished = true;
                break;
            }
            if (code == CURLM_OK)
                code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            if (code != CURLM_OK) {
                failure = curlText(curl_multi_strerror(code));
                break;
            }
        }
        if (finished) {
            CURLcode result = CURLE_OK;
            int left = 0;
            // Drains every pending message and keeps the result that belongs to this easy handle.
            while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                    result = msg->data.result;
            }
            // Checked first because the short count from writeBody reaches libcurl as a write
            // error.
            if (tooLarge)
                failure = curlText(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
            else if (result != CURLE_OK)
                failure = curlText(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result));
        }
        // Also runs after a cancel or a poll failure, which ends the transfer and leaves the
        // handle ready for the next call.
        curl_multi_remove_handle(multi, easy);
        return failure;
    }
};

CInternetTransfer::CInternetTransfer()
    : d(std::make_unique<Impl>())
{
    initCurlOnce();
    d->easy = curl_easy_init();
    d->multi = curl_multi_init();
    // When either init fails, the handles stay null and every OpenURL reports CURLE_FAILED_INIT.
    if (d->easy != nullptr)
        d->setDefaults();
}

CInternetTransfer::~CInternetTransfer()
{
    if (d->multi != nullptr)
        curl_multi_cleanup(d->multi);
    if (d->easy != nullptr)
        curl_easy_cleanup(d->easy);
}

bool CInternetTransfer::OpenURL(const QString &url, QString *text, QString *errorText)
{
    text->clear();
    errorText->clear();
    if (d->easy == nullptr || d->multi == nullptr) {
        *errorText = curlText(curl_easy_strerror(CURLE_FAILED_INIT));
        return false;
    }
    // Set before the per-call state is reset and cleared only after the body is released, so
    // StillExecuting covers the whole call.
    d->executing.store(true);
    d->body.clear();
    d->statusLine.clear();
    mHttpError.clear();
    d->tooLarge = false;
    d->errorBuffer[0] = '\0';
    const QByteArray address = wireAddress(url);
    curl_easy_setopt(d->easy, CURLOPT_URL, address.constData());
    const QString failure = d->run();
    long status = 0;
    // Only addresses starting with "http" (which covers https) are checked, since for FTP the
    // response code is an FTP reply code and may be 400 or higher.
    if (failure.isEmpty() && curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
        && status >= 400 && url.startsWith(u"http", Qt::CaseInsensitive)) {
        // "HTTP/1.1 404 Not Found": the code and the server's own words for it.
        const QList<QByteArray> words = d->statusLine.split(' ');
        QString reason;
        if (words.size() > 2)
            reason = QString::fromLatin1(d->statusLine.mid(words[0].size() + words[1].size() + 2));
        mHttpError = EscapeUnsafeCharacters(
            QStringLiteral("HTTP %1").arg(status) + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason));
    }
    if (failure.isEmpty())
        *text = DecodeUtf8OrAnsi(d->body);
    else
        *errorText = failure;
    // The body's memory, up to kMaxBodyBytes, is released once decoded instead of being held until
    // the next fetch.
    d->body = QByteArray();
    d->executing.store(false);
    return failure.isEmpty();
}

void CInternetTransfer::Cancel()
{
    // The flag is stored before the wake-up, so the woken loop finds it set.
    d->cancelled.store(true);
    if (d->multi != nullptr)
        curl_multi_wakeup(d->multi);
}

void CInternetTransfer::ResetCancel()
{
    d->cancelled.store(false);
}

bool CInternetTransfer::StillExecuting() const
{
    return d->executing.load();
}

void CInternetTransfer::setTimeLimit(std::chrono::milliseconds limit)
{
    // Takes effect from the next transfer; until called, the handle keeps kDefaultTimeLimit from
    // setDefaults.
    if (d->easy != nullptr)
        curl_easy_setopt(d->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
}

} // namespace harvix
