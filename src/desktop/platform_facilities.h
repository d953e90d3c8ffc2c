#pragma once

// Which facilities of the client's home platforms this platform has, for the
// pages whose rows name them: a row about a facility that does not exist
// here is left out, or says what this platform's layer does instead. The
// pages read it through their services, so a test can show both forms.

namespace kestivo {

struct PlatformFacilities {
    /// The loopback exemption tool for store apps beside the executable
    /// (Windows' EnableLoopback.exe).
    bool storeAppLoopbackTool = false;
    /// The system proxy is handed to the mobile VPN service (Android's
    /// VpnService) rather than set in the desktop's proxy settings.
    bool vpnServiceProxy = false;
    /// TUN works only while the client itself runs elevated (Windows'
    /// administrator mode); here a helper service installed once does it.
    bool tunNeedsElevatedClient = false;

    /// This build's platform. On Linux none of the three: the system proxy
    /// is the desktop's proxy settings and TUN is the helper service.
    static constexpr PlatformFacilities current()
    {
#if defined(_WIN32)
        return { true, false, true };
#else
        return {};
#endif
    }
    /// The home platform's form, for tests of the other branch.
    static constexpr PlatformFacilities windows()
    {
        return { true, false, true };
    }
};

} // namespace kestivo
