#include "account/session/board_user_auth_provider.h"

namespace kestivo::account {

namespace {
BoardUserAuthSetup& setupSlot()
{
    static BoardUserAuthSetup setup;
    return setup;
}
} // namespace

void setBoardUserAuthSetup(BoardUserAuthSetup setup)
{
    setupSlot() = std::move(setup);
}

std::shared_ptr<BoardUserAuthNotifier> makeBoardUserAuthNotifier(HolderContainer& holders)
{
    // The storage service lives for the process; the notifier only borrows it.
    std::shared_ptr<BoardStorageService> storage(std::shared_ptr<void> {}, &AccountStorageProviders::storageService());
    return std::make_shared<BoardUserAuthNotifier>(holders, storage, AccountStorageProviders::storage(),
                                                   setupSlot().modes);
}

} // namespace kestivo::account
