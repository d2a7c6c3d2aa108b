#pragma once

#include <QString>

#include <chrono>
#include <memory>

namespace harvix {

// Fetches one document at a time over HTTP, HTTPS, FTP or FTPS through libcurl. One
// instance belongs to one worker thread, which alone calls OpenURL; Cancel and
// StillExecuting may be called from any thread.
class CInternetTransfer
{
public:
    // A body larger than this fails the transfer as it arrives.
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;
    // A document that has not arrived whole this long after the request began fails with
    // libcurl's time-out message. Real search pages arrive in seconds; this ends a server
    // that keeps a transfer alive by sending a byte now and then.
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{std::chrono::minutes(2)};

    CInternetTransfer();
    ~CInternetTransfer();
    CInternetTransfer(const CInternetTransfer &) = delete;
    CInternetTransfer &operator=(const CInternetTransfer &) = delete;

    // Blocks until the document has arrived, the transfer has failed or it was cancelled.
    // True with the body as text (UTF-8 when valid, else Windows-1252); false with
    // libcurl's own description of the failure, and *text empty.
    bool OpenURL(const QString &url, QString *text, QString *errorText);

    // After an OpenURL that brought a page with an HTTP error status (400 and up): the
    // status as "HTTP 404 Not Found" (the code, and the server's reason when it gave one);
    // "" otherwise. The page itself is still given, as such pages may hold links.
    QString HttpError() const { return mHttpError; }

    // Ends the transfer in progress within moments, even when no byte is moving, and makes
    // every later OpenURL fail at once until ResetCancel.
    void Cancel();
    void ResetCancel();

    // True while OpenURL is running.
    bool StillExecuting() const;

    // The overall time limit of each later OpenURL (kDefaultTimeLimit unless set).
    void setTimeLimit(std::chrono::milliseconds limit);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString mHttpError;
};

} // namespace harvix
