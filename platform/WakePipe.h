#pragma once

// A wake-up that a link's read waits on beside its own descriptor: Wake from any thread makes
// the descriptor readable until the reader takes it with Take. Both ends are non-blocking, so
// neither side ever waits on the other. Without it (the system refused the pipe) Fd is -1 and
// reads simply wait out their time. On Windows the descriptor holds an event that resets itself:
// a wait that it ends takes the wake-up, as Take does.
class CWakePipe {
public:
    CWakePipe();
    ~CWakePipe();
    CWakePipe(const CWakePipe&) = delete;
    CWakePipe& operator=(const CWakePipe&) = delete;

    // The descriptor to wait on for reading; -1 when there is none.
    int Fd() const { return m_read; }
    void Wake();
    // Clears every wake-up given so far; true when there was one.
    bool Take();

private:
    int m_read = -1;
    int m_write = -1;
};
