/*
 * Hands the command line to ServerMain and returns its exit status.
 */
#include "server/host/server/start.h"

int main(int argc, char** argv) { return qm::server::ServerMain(argc, argv); }
