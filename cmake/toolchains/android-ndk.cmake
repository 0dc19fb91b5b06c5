# Toolchain file of the presets android-x86_64 and android-arm64-v8a: the
# NDK's own build/cmake/android.toolchain.cmake, found through
# ANDROID_NDK_HOME. CMakeLists.txt includes this file once more before
# project() with KDAUTH_NDK_CHECK_ONLY set, so that a missing or wrong NDK
# stops the configuration with one line saying what to set.
if("$ENV{ANDROID_NDK_HOME}" STREQUAL "")
  message(FATAL_ERROR "set ANDROID_NDK_HOME to the Android NDK's folder")
endif()
set(_kdauth_ndk_toolchain "$ENV{ANDROID_NDK_HOME}/build/cmake/android.toolchain.cmake")
if(NOT EXISTS "${_kdauth_ndk_toolchain}")
  message(FATAL_ERROR "ANDROID_NDK_HOME names no NDK (no build/cmake/android.toolchain.cmake)")
endif()
if(NOT KDAUTH_NDK_CHECK_ONLY)
  include("${_kdauth_ndk_toolchain}")
endif()
