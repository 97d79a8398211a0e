# Tests of the Qt application: model/ and remote/ headless under QCoreApplication, the windows
# under the offscreen platform.
# One variable only: discovered tests lose the escaping of a list of them. The Qt tests choose
# their number locale themselves.
set(qt_test_env "QT_QPA_PLATFORM=offscreen")
if(TARGET velmora_model)
  foreach(dir model appremote)
    velmora_test_dir(${dir} LIBS velmora_model velmora_test_support Qt6::Test ENV ${qt_test_env})
  endforeach()
  foreach(dir widgets views inspector shell)
    velmora_test_dir(${dir} LIBS velmora_ui velmora_test_support Qt6::Test ENV ${qt_test_env})
  endforeach()
  # The widget kit's tests share the views' Qt test environment (one QApplication, settings in a
  # temporary folder); the inspector's and the shell's configure their own from the same class, and
  # make their fake network cameras as the views' do. The inspector waits as the views do.
  if(TARGET velmora_widgets_tests)
    target_sources(velmora_widgets_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/views/QtEnvironment.cpp
                                                 ${CMAKE_CURRENT_SOURCE_DIR}/views/ViewsEnvironment.cpp)
  endif()
  foreach(dir inspector shell)
    if(TARGET velmora_${dir}_tests)
      target_sources(velmora_${dir}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/views/QtEnvironment.cpp
                                                   ${CMAKE_CURRENT_SOURCE_DIR}/views/FakeNetworkCamera.cpp)
    endif()
  endforeach()
  if(TARGET velmora_inspector_tests)
    target_sources(velmora_inspector_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/views/Waiting.cpp)
  endif()
  foreach(dir model appremote widgets views inspector shell)
    if(TARGET velmora_${dir}_tests)
      velmora_qt_target(velmora_${dir}_tests)
    endif()
  endforeach()
  foreach(dir model appremote)
    if(TARGET velmora_${dir}_tests)
      velmora_precompile(velmora_${dir}_tests <QObject> <QString> <QTest> <QSignalSpy>)
    endif()
  endforeach()
  foreach(dir widgets views inspector shell)
    if(TARGET velmora_${dir}_tests)
      velmora_precompile(velmora_${dir}_tests ${VELMORA_QT_WIDGETS_HEADERS} <QTest>)
    endif()
  endforeach()
endif()

# The real program under Xvfb with a temporary home, driven from outside: start, remote control,
# orderly quit; and the demo camera tracked from its row's switch, clicked where it is drawn, with
# the screenshot left in build/artifacts. The program's sanitizer build runs the same scripts.
if(TARGET velmora)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME velmora_app_end_to_end
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/app-end-to-end.sh $<TARGET_FILE:velmora>)
  add_test(NAME velmora_app_demo_tracks_from_row
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/app/demo-tracks-from-row.py
                   $<TARGET_FILE:velmora> ${PROJECT_BINARY_DIR}/artifacts)
  # Keyboard focus on the row's switch, the window at its least size, and the window, its sidebar
  # and its place coming back at the next start; screenshots in build/artifacts.
  add_test(NAME velmora_app_keyboard_narrow_and_restore
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/app/keyboard-narrow-and-restore.py
                   $<TARGET_FILE:velmora> ${PROJECT_BINARY_DIR}/artifacts)
  # On a laptop's 1366 × 768 screen inside a window manager's frame: the whole frame on the screen
  # at every start, the least size (screenshot in build/artifacts), and Ctrl+W and Ctrl+Q in the
  # modal windows.
  add_test(NAME velmora_app_small_screen_window
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/app/small-screen-window.py
                   $<TARGET_FILE:velmora> ${PROJECT_BINARY_DIR}/artifacts)
  set_tests_properties(velmora_app_end_to_end velmora_app_demo_tracks_from_row
                       velmora_app_keyboard_narrow_and_restore velmora_app_small_screen_window PROPERTIES
                       LABELS app TIMEOUT 300 ENVIRONMENT "LC_ALL=C.UTF-8")
endif()

# A network camera in the real program: the fake camera as a program of its own on loopback; the
# banner of a person detector that cannot start (screenshot in build/artifacts); the installed
# program finding its model files for every user.
if(TARGET velmora)
  add_executable(velmora_fake_camera_server ${CMAKE_CURRENT_SOURCE_DIR}/app/FakeCameraServer.cpp)
  target_include_directories(velmora_fake_camera_server SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(velmora_fake_camera_server PRIVATE velmora_test_support opencv_imgcodecs)
  add_test(NAME velmora_app_detector_problem_banner
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/app/detector-problem-banner.py
                   $<TARGET_FILE:velmora> $<TARGET_FILE:velmora_fake_camera_server> ${PROJECT_BINARY_DIR}/artifacts)
  add_test(NAME velmora_app_installed_for_every_user
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/app/installed-for-every-user.py
                   ${PROJECT_BINARY_DIR} $<TARGET_FILE:velmora_fake_camera_server>)
  set_tests_properties(velmora_app_detector_problem_banner velmora_app_installed_for_every_user PROPERTIES
                       LABELS app TIMEOUT 600 ENVIRONMENT "LC_ALL=C.UTF-8")
endif()
