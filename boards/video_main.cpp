// Entry point of the deliverables with video: the process's main thread
// serves the video window, and the framework's main runs on the simulator
// thread "tavi-main".

#include "framework/scp.h"
#include "host/sim_video.h"

int main(int argc, char *argv[])
{
    return vid_process_main(argc, argv, framework_main);
}
