// The privileged helper service: started by systemd (or by hand as root), it
// starts and stops the proxy core for the signed-in user on request.

#include "service/helper_main.h"

int main(int argc, char* argv[])
{
    return kestivo::helper::helperMain(argc, argv);
}
