// The audio-thread counting interposer of the engine tests, built into this test executable too.
#include "tests/audio/audio_thread_counter.cpp"
