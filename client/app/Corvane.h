#pragma once
// The library's face to its host program. The host has the library create the process's Qt
// application (createHostApplication), creates one Corvane, calls craete once, runs the one
// event loop until the client ends it (exit code 2), and then deletes the Corvane.
class SorvanIM;

// Creates the Qt application without arguments and with the client's default font; false,
// doing nothing, when the process already has one. The module handle is the host's business
// on other platforms; here the host links the library, which is never unloaded.
bool createHostApplication(void* module = nullptr);

class Corvane {
public:
    Corvane() = default;
    ~Corvane();
    Corvane(const Corvane&) = delete;
    Corvane& operator=(const Corvane&) = delete;

    // Working folder, plug-in path, font, icon, then the controller. Spelled so on purpose:
    // hosts call it by this name.
    void craete();

    SorvanIM* controller() const { return m_controller; }

private:
    SorvanIM* m_controller = nullptr;
};
