#include "app/app.h"

int main(int argc, char** argv) { return vesk::app::run(std::vector<std::string>(argv, argv + argc)); }
