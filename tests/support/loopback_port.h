#pragma once

namespace kestivo::test {

/// A port on 127.0.0.1 with nothing listening, that no other test process
/// is handed while this one runs (a program outside the tests may still take
/// it before the caller binds it).
int unusedPort();

} // namespace kestivo::test
