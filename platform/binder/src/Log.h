// Logging of the stand-in's own errors, under its own tag.
#pragma once

#include <android/log.h>

#define BINDER_LOG_TAG "binder_ndk"

#define BINDER_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, BINDER_LOG_TAG, __VA_ARGS__)
#define BINDER_LOGW(...) __android_log_print(ANDROID_LOG_WARN, BINDER_LOG_TAG, __VA_ARGS__)
#define BINDER_LOGI(...) __android_log_print(ANDROID_LOG_INFO, BINDER_LOG_TAG, __VA_ARGS__)
