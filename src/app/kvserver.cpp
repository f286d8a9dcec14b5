// kvserver: the administration window with the service inside it.
#include "ui/KvServerMain.h"

int main(int argc, char** argv) { return kv::RunKvServer(argc, argv); }
