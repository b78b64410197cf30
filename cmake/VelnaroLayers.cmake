# SPDX-License-Identifier: GPL-3.0-or-later
# The layer of every library of the program and of the socket component, lowest first. A library
# links only libraries of its own layer and those below; LOGIC ones never reach Qt Widgets. The
# configure step checks both (velnaro_check_layers in VelnaroTargets.cmake); a new library is
# declared here or the configure step stops.
# The socket component (its own deliverable, a Widgets library) and the header and host side
# through which the program loads it.
velnaro_declare_layer(socket LOGIC wirelet_headers wirelet_host)
velnaro_declare_layer(socket WIDGETS wirelet_core wirelet)
# The codecs and cryptography modules link nothing of the program; the base's calls into them need
# them built first.
velnaro_declare_layer(platform_base LOGIC velnaro_base velnaro_module_api velnaro_version velnaro_codecs velnaro_crypto)
velnaro_declare_layer(platform WIDGETS velnaro_widgets)
velnaro_declare_layer(platform LOGIC velnaro_sound)
velnaro_declare_layer(core LOGIC velnaro_core velnaro_lookup velnaro_portmap velnaro_portmapping)
# The services' logic; voice is the engine that several of them share, qtaudio its device module.
velnaro_declare_layer(service LOGIC velnaro_resampler velnaro_voice velnaro_voiceprocessing velnaro_conversation velnaro_qtaudio velnaro_talk velnaro_chat
                      velnaro_delay velnaro_answering velnaro_directory velnaro_settings velnaro_scribble)
velnaro_declare_layer(service_ui WIDGETS velnaro_talk_ui velnaro_chat_ui velnaro_delay_ui velnaro_answering_ui
                      velnaro_directory_ui velnaro_settings_ui velnaro_whiteboard)
velnaro_declare_layer(session WIDGETS velnaro_session)
velnaro_declare_layer(ui WIDGETS velnaro_ui)
velnaro_declare_layer(program WIDGETS velnaro)

# The fuzz targets that may reach Qt Widgets: the socket component's, which must link the component
# it drives, a Widgets library by design (its about box and property page). Every other fuzz
# target links logic libraries only.
set(VELNARO_FUZZ_WIDGETS fuzz_wirelet fuzzreplay_wirelet)
