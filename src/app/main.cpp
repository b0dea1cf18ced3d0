// Arc Ball: fits a cylinder to a cloud of 3D points, in one window.
#include "app/app.h"

int main(int argc, char** argv) { return app_run(argc, argv); }
