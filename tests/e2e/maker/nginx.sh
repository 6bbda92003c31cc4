#!/usr/bin/env bash
# An nginx of a test's own, as the current user, on a free loopback port, with its
# configuration, pid file, logs and temporary files in PREFIX.
#   nginx.sh start PREFIX SERVER_CONF   prints the port once nginx listens; in SERVER_CONF (one
#                                        or more server blocks) @PORT@ becomes that port
#   nginx.sh stop PREFIX                 ends it (by its pid file) and waits for it
set -euo pipefail
command=$1
prefix=$(realpath -m "$2")

case $command in
start)
    mkdir -p "$prefix/temp"
    for attempt in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        sed "s/@PORT@/$port/g" "$3" > "$prefix/server.conf"
        cat > "$prefix/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/error.log;
events { worker_connections 128; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log $prefix/access.log;
    client_body_temp_path $prefix/temp/body;
    proxy_temp_path $prefix/temp/proxy;
    fastcgi_temp_path $prefix/temp/fastcgi;
    uwsgi_temp_path $prefix/temp/uwsgi;
    scgi_temp_path $prefix/temp/scgi;
    include $prefix/server.conf;
}
CONF
        if nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" 2>>"$prefix/start.log"; then
            echo "$port"
            exit 0
        fi
        grep -q "Address already in use" "$prefix/error.log" "$prefix/start.log" 2>/dev/null || break
    done
    echo "nginx.sh: nginx did not start:" >&2
    cat "$prefix/start.log" "$prefix/error.log" >&2 2>/dev/null || true
    exit 1
    ;;
stop)
    if [ -f "$prefix/nginx.pid" ]; then
        pid=$(cat "$prefix/nginx.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || exit 0
            sleep 0.05
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    ;;
*)
    echo "usage: nginx.sh start PREFIX SERVER_CONF | stop PREFIX" >&2
    exit 2
    ;;
esac
