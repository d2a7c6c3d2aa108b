#pragma once

// The hourglass over every window of the program: shown while an object is busy, and
// taken away when it stops being busy or goes. Objects stack: the pointer comes back when
// the last busy one is done.
class CBusyCursor
{
public:
    explicit CBusyCursor(bool busy = true);
    ~CBusyCursor();
    CBusyCursor(const CBusyCursor &) = delete;
    CBusyCursor &operator=(const CBusyCursor &) = delete;

    bool busy() const { return mBusy; }
    void setBusy(bool busy);

private:
    bool mBusy = false;
};
