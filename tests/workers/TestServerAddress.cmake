# Tests the checks that configuring makes of the two addresses. Each address is checked by a cmake
# process of its own, because a refusal ends it.

cmake_minimum_required(VERSION 3.25)

if(DEFINED CHECK)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ServerAddressChecks.cmake)
    cmake_language(CALL veyra_check_${CHECK}_url "${ADDRESS}")
    return()
endif()

# expect(server|discord accepted|refused "address")
function(expect check verdict address)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -D CHECK=${check} -D "ADDRESS:STRING=${address}"
                -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        RESULT_VARIABLE result ERROR_VARIABLE message)
    string(TOUPPER "VEYRA_${check}_URL" variable)
    if(result EQUAL 0)
        set(found accepted)
    elseif(message MATCHES "${variable} is" AND message MATCHES "for[ \n]+example[ \n]+-D${variable}=")
        set(found refused)
    else()
        set(found "broken: ${message}")
    endif()
    if(NOT found STREQUAL verdict)
        message(SEND_ERROR "The ${check} address \"${address}\" should be ${verdict}, but is ${found}")
    endif()
endfunction()

foreach(address IN ITEMS
    http://127.0.0.1:8080/
    http://localhost/
    http://play.example.org/
    http://play.example.org:80/
    http://play-2.example.org:65535/
    http://EXAMPLE.org/
    http://a/
    https://play.example.org/
    https://play.example.org:8443/
    "https://[::1]/"
    http://1.2.3.4/
    "http://[::1]/"
    "http://[2001:db8::1]:8080/")
    expect(server accepted "${address}")
endforeach()

foreach(address IN ITEMS
    ""
    /
    http://
    http:///
    play.example.org
    play.example.org/
    //play.example.org/
    http:/play.example.org/
    http://play.example.org
    http://play.example.org:8080
    http://play.example.org//
    http://play.example.org/launcher/
    http://play.example.org/index.php
    http://play.example.org/?a=b
    "http://play.example.org/#a"
    https://
    https://play.example.org
    https://play.example.org:0/
    https://play.example.org:65536/
    https://me@play.example.org/
    httpss://play.example.org/
    HTTPS://play.example.org/
    HTTP://play.example.org/
    ftp://play.example.org/
    file:///srv/
    http://:8080/
    http://play.example.org:/
    http://play.example.org:http/
    http://play.example.org:0/
    http://play.example.org:65536/
    http://play.example.org:99999/
    http://play.example.org:123456/
    http://me@play.example.org/
    http://me:secret@play.example.org/
    "http://play example.org/"
    " http://play.example.org/"
    "http://play.example.org/\n"
    "http://play.example.org/\nhttp://other.example.org/"
    http://-play.example.org/
    http://play.example.org-/
    http://.example.org/
    http://play..example.org/
    http://play.example.org./
    "http://play.example.org\\/"
    "http://pl\"ay.example.org/"
    "http://[]/"
    "http://[::1/"
    http://::1/
    http://%70lay.example.org/)
    expect(server refused "${address}")
endforeach()

foreach(address IN ITEMS
    https://discord.gg/veyra
    http://chat.example.org
    "https://chat.example.org:8443/a/b?c=d#e")
    expect(discord accepted "${address}")
endforeach()

foreach(address IN ITEMS
    ""
    discord.gg/veyra
    https://
    https:///veyra
    ftp://discord.gg/veyra
    "https://discord.gg/ve yra"
    "https://discord.gg/ve\"yra"
    "https://discord.gg/ve;yra"
    "https://discord.gg/veyra;"
    "https://discord.gg;/veyra"
    "javascript:alert(1)")
    expect(discord refused "${address}")
endforeach()
