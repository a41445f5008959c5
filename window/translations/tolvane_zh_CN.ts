<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>config</name>
    <message>
        <source>cancelled before the frame was sent</source>
        <translation>发送报文前已取消</translation>
    </message>
    <message>
        <source>the pause after the frame was cut short</source>
        <translation>报文发出后的等待被提前结束</translation>
    </message>
    <message>
        <source>cancelled before the next rate</source>
        <translation>尝试下一个波特率前已取消</translation>
    </message>
</context>
<context>
    <name>frame</name>
    <message>
        <source>set address</source>
        <translation>设置地址</translation>
    </message>
    <message>
        <source>set baud</source>
        <translation>设置波特率</translation>
    </message>
    <message>
        <source>query address</source>
        <translation>查询地址</translation>
    </message>
    <message>
        <source>read discrete inputs</source>
        <translation>读离散输入</translation>
    </message>
    <message>
        <source>read holding registers</source>
        <translation>读保持寄存器</translation>
    </message>
    <message>
        <source>read input registers</source>
        <translation>读输入寄存器</translation>
    </message>
    <message>
        <source>write multiple coils</source>
        <translation>写多个线圈</translation>
    </message>
    <message>
        <source>write multiple registers</source>
        <translation>写多个寄存器</translation>
    </message>
    <message>
        <source>unknown function</source>
        <translation>未知功能码</translation>
    </message>
</context>
<context>
    <name>link state</name>
    <message>
        <source>closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>opening</source>
        <translation>正在打开</translation>
    </message>
    <message>
        <source>open</source>
        <translation>已打开</translation>
    </message>
    <message>
        <source>lost</source>
        <translation>已丢失</translation>
    </message>
    <message>
        <source>reopening</source>
        <translation>正在重新打开</translation>
    </message>
</context>
<context>
    <name>log</name>
    <message>
        <source>the log is closed</source>
        <translation>日志已关闭</translation>
    </message>
    <message>
        <source>the file was removed</source>
        <translation>文件已被删除</translation>
    </message>
</context>
<context>
    <name>monitor</name>
    <message>
        <source>polls</source>
        <translation>轮询</translation>
    </message>
    <message>
        <source>good</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>no reply</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>short</source>
        <translation>应答过短</translation>
    </message>
    <message>
        <source>bad checksum</source>
        <translation>校验错误</translation>
    </message>
    <message>
        <source>other address</source>
        <translation>其他地址</translation>
    </message>
    <message>
        <source>wrong function</source>
        <translation>功能码不符</translation>
    </message>
    <message>
        <source>bad echo</source>
        <translation>回写不符</translation>
    </message>
    <message>
        <source>echo of the request</source>
        <translation>请求的回显</translation>
    </message>
    <message>
        <source>port errors</source>
        <translation>串口错误</translation>
    </message>
    <message>
        <source>time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>dir</source>
        <translation>方向</translation>
    </message>
    <message>
        <source>addr</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>function</source>
        <translation>功能码</translation>
    </message>
    <message>
        <source>start / count</source>
        <translation>起始 / 数量</translation>
    </message>
    <message>
        <source>values</source>
        <translation>数值</translation>
    </message>
    <message>
        <source>hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <source>outcome</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>round trip</source>
        <translation>往返时间</translation>
    </message>
    <message>
        <source>gap</source>
        <translation>间隔</translation>
    </message>
    <message>
        <source>out</source>
        <translation>发</translation>
    </message>
    <message>
        <source>in</source>
        <translation>收</translation>
    </message>
    <message>
        <source>link</source>
        <translation>链路</translation>
    </message>
    <message>
        <source>sent</source>
        <translation>已发送</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>exception %1</source>
        <translation>异常 %1</translation>
    </message>
    <message>
        <source>(silence)</source>
        <translation>（无应答）</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation>（%1）</translation>
    </message>
    <message>
        <source>, </source>
        <translation>，</translation>
    </message>
    <message>
        <source>exceptions %1</source>
        <translation>异常 %1</translation>
    </message>
    <message>
        <source>loss %1 %</source>
        <translation>丢失率 %1 %</translation>
    </message>
    <message>
        <source> · round trip median %1, p95 %2</source>
        <translation> · 往返时间中位数 %1，p95 %2</translation>
    </message>
    <message>
        <source> · round trip -</source>
        <translation> · 往返时间 -</translation>
    </message>
    <message>
        <source> · echoes dropped %1, missing %2</source>
        <translation> · 已丢弃回显 %1，缺失 %2</translation>
    </message>
    <message>
        <source> · </source>
        <translation> · </translation>
    </message>
</context>
<context>
    <name>outcome</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>no timing factor for the port</source>
        <translation>该串口没有时序系数</translation>
    </message>
    <message>
        <source>argument outside the limits</source>
        <translation>参数超出范围</translation>
    </message>
    <message>
        <source>good reply in %1 ms</source>
        <translation>应答正常，用时 %1 ms</translation>
    </message>
    <message>
        <source>no reply within %1 ms</source>
        <translation>%1 ms 内无应答</translation>
    </message>
    <message>
        <source>short reply within %1 ms</source>
        <translation>%1 ms 内应答不完整</translation>
    </message>
    <message>
        <source>checksum wrong</source>
        <translation>校验错误</translation>
    </message>
    <message>
        <source>reply from address %1</source>
        <translation>应答来自地址 %1</translation>
    </message>
    <message>
        <source>reply with another function code</source>
        <translation>应答的功能码不符</translation>
    </message>
    <message>
        <source>exception %1: %2</source>
        <translation>异常码 %1：%2</translation>
    </message>
    <message>
        <source>write reply does not echo start and count</source>
        <translation>写入应答的起始地址和数量与请求不符</translation>
    </message>
    <message>
        <source>echo of the request: the line repeats what is sent (turn on local echo: --echo, or Port options… in the window)</source>
        <translation>请求的回显：线路把发送的内容又送了回来（请打开本地回显：--echo，或窗口中的“串口选项…”）</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>not an address answer</source>
        <translation>不是地址应答</translation>
    </message>
    <message>
        <source>port lost</source>
        <translation>串口丢失</translation>
    </message>
    <message>
        <source>port error</source>
        <translation>串口错误</translation>
    </message>
    <message>
        <source>port not open, nothing sent</source>
        <translation>串口未打开，未发送任何数据</translation>
    </message>
    <message>
        <source>refused, nothing sent</source>
        <translation>已拒绝，未发送任何数据</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>unknown outcome</source>
        <translation>未知结果</translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation>非法功能</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>非法数据地址</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>非法数据值</translation>
    </message>
    <message>
        <source>server device failure</source>
        <translation>从站设备故障</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>server device busy</source>
        <translation>从站设备忙</translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation>存储奇偶校验错误</translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation>网关路径不可用</translation>
    </message>
    <message>
        <source>gateway target failed to respond</source>
        <translation>网关目标设备无应答</translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation>未知异常</translation>
    </message>
</context>
<context>
    <name>port error</name>
    <message>
        <source>%1 belongs to user %2 and group %3: add your user to %3 (sudo usermod -aG %3 $USER) and log in again</source>
        <translation>%1 属于用户 %2 和组 %3：请把当前用户加入 %3 组（sudo usermod -aG %3 $USER）并重新登录</translation>
    </message>
    <message>
        <source>%1 belongs to user %2 and group %3, and only %4 may open it: run the tool as %4, or give the device a group with a udev rule</source>
        <translation>%1 属于用户 %2 和组 %3，且只有 %4 可以打开它：请以 %4 身份运行本工具，或用 udev 规则给设备指定一个组</translation>
    </message>
    <message>
        <source>check the host name and that the device server runs</source>
        <translation>请检查主机名，并确认串口服务器在运行</translation>
    </message>
    <message>
        <source>end that program or close its port first</source>
        <translation>请先结束该程序或关闭它打开的串口</translation>
    </message>
    <message>
        <source>check that the device server runs and listens there</source>
        <translation>请确认串口服务器在运行并在该端口监听</translation>
    </message>
    <message>
        <source>close and open the port again once the server is back</source>
        <translation>服务器恢复后请关闭并重新打开串口</translation>
    </message>
    <message>
        <source>close and open the port again once the adapter is back</source>
        <translation>适配器恢复后请关闭并重新打开串口</translation>
    </message>
    <message>
        <source>port in use by %1</source>
        <translation>串口被 %1 占用</translation>
    </message>
    <message>
        <source>no error</source>
        <translation>无错误</translation>
    </message>
    <message>
        <source>no such device</source>
        <translation>设备不存在</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>port in use by another program</source>
        <translation>串口被其他程序占用</translation>
    </message>
    <message>
        <source>settings refused</source>
        <translation>设置被拒绝</translation>
    </message>
    <message>
        <source>no such port</source>
        <translation>串口不存在</translation>
    </message>
    <message>
        <source>port not open</source>
        <translation>串口未打开</translation>
    </message>
    <message>
        <source>device lost</source>
        <translation>设备丢失</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>I/O error</source>
        <translation>I/O 错误</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>RS-485 mode is set on the device server&apos;s own line, not from here</source>
        <translation>RS-485 模式在串口服务器自己的线路上设置，无法从这里设置</translation>
    </message>
    <message>
        <source>low latency is set on the device server&apos;s own line, not from here</source>
        <translation>低延迟在串口服务器自己的线路上设置，无法从这里设置</translation>
    </message>
    <message>
        <source>no port was found for it</source>
        <translation>找不到对应的串口</translation>
    </message>
    <message>
        <source>the port is closed</source>
        <translation>串口已关闭</translation>
    </message>
    <message>
        <source>the line hung up</source>
        <translation>线路已挂断</translation>
    </message>
    <message>
        <source>the device was lost before</source>
        <translation>设备此前已丢失</translation>
    </message>
    <message>
        <source>not a serial device</source>
        <translation>不是串口设备</translation>
    </message>
    <message>
        <source>the device is locked</source>
        <translation>设备已被锁定</translation>
    </message>
    <message>
        <source>RS-485 mode refused: the driver took the request but runs without it</source>
        <translation>RS-485 模式被拒绝：驱动程序接受了请求，但并未启用</translation>
    </message>
    <message>
        <source>the wait for the server was cancelled</source>
        <translation>等待服务器已取消</translation>
    </message>
    <message>
        <source>connecting was cancelled</source>
        <translation>连接已取消</translation>
    </message>
    <message>
        <source>the OS took %1 of %2 bytes in %3 ms</source>
        <translation>操作系统在 %3 ms 内只接收了 %2 个字节中的 %1 个</translation>
    </message>
    <message>
        <source>RS-485 mode refused: the driver of this port has no kernel RS-485 mode; use an adapter with automatic direction control and open it without rs485</source>
        <translation>RS-485 模式被拒绝：该串口的驱动程序没有内核 RS-485 模式；请使用带自动收发控制的适配器，并在不带 rs485 的情况下打开</translation>
    </message>
    <message>
        <source>RS-485 mode refused by the driver: %1</source>
        <translation>RS-485 模式被驱动程序拒绝：%1</translation>
    </message>
    <message>
        <source>low latency refused: the driver has no low-latency flag (%1)</source>
        <translation>低延迟被拒绝：驱动程序没有低延迟标志（%1）</translation>
    </message>
    <message>
        <source>low latency refused: only root may set it on this port; a udev rule can set the adapter&apos;s latency timer for good</source>
        <translation>低延迟被拒绝：该串口只有 root 可以设置；用 udev 规则可长期设置适配器的延迟定时器</translation>
    </message>
    <message>
        <source>low latency refused by the driver: %1</source>
        <translation>低延迟被驱动程序拒绝：%1</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>set %1 to the adapter&apos;s device, e.g. %1=%2</source>
        <translation>请把 %1 设为适配器的设备，例如 %1=%2</translation>
    </message>
    <message>
        <source>%1 may name %2, tcp://HOST:PORT or rfc2217://HOST:PORT</source>
        <translation>%1 可以是%2、tcp://HOST:PORT 或 rfc2217://HOST:PORT</translation>
    </message>
    <message>
        <source>Windows Sockets did not start</source>
        <translation>Windows Sockets 未能启动</translation>
    </message>
    <message>
        <source>port number %1 names no port</source>
        <translation>串口号 %1 不对应任何串口</translation>
    </message>
    <message>
        <source>input mode %1</source>
        <translation>输入模式 %1</translation>
    </message>
    <message>
        <source>end-of-file detection would cut binary replies at 0x1A</source>
        <translation>文件结束符检测会在 0x1A 处截断二进制应答</translation>
    </message>
    <message>
        <source>handshaking %1: only 0 (none)</source>
        <translation>握手方式 %1：只能为 0（无）</translation>
    </message>
    <message>
        <source>the server refuses the COM-PORT-OPTION (RFC 2217)</source>
        <translation>串口服务器拒绝了 COM-PORT-OPTION（RFC 2217）</translation>
    </message>
    <message>
        <source>the server did not take the COM-PORT-OPTION (RFC 2217) within %1</source>
        <translation>串口服务器未在 %1 内接受 COM-PORT-OPTION（RFC 2217）</translation>
    </message>
    <message>
        <source>%1 baud</source>
        <translation>波特率 %1</translation>
    </message>
    <message>
        <source>%1 data bits</source>
        <translation>数据位 %1</translation>
    </message>
    <message>
        <source>%1 as parity code</source>
        <translation>校验码 %1</translation>
    </message>
    <message>
        <source>%1 as stop size</source>
        <translation>停止位代码 %1</translation>
    </message>
    <message>
        <source>asked for %1, the server runs %2</source>
        <translation>请求的是%1，串口服务器实际为%2</translation>
    </message>
    <message>
        <source>the server did not confirm %1 within %2</source>
        <translation>串口服务器未在 %2 内确认%1</translation>
    </message>
    <message>
        <source>no address for %1 within %2 ms</source>
        <translation>%2 ms 内未解析到 %1 的地址</translation>
    </message>
    <message>
        <source>no answer from %1 within %2 ms</source>
        <translation>%2 ms 内 %1 无应答</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>串口服务器关闭了连接</translation>
    </message>
    <message>
        <source>the server took %1 of %2 bytes in time</source>
        <translation>串口服务器未能及时接收全部数据（%2 字节中仅接收 %1 字节）</translation>
    </message>
    <message>
        <source>the driver did not hand over the %1 bytes it holds within %2 ms</source>
        <translation>驱动程序未在 %2 ms 内交出其持有的 %1 字节</translation>
    </message>
    <message>
        <source>the driver&apos;s RS-485 mode is not available on Windows: use an adapter that switches its direction by itself</source>
        <translation>驱动程序的 RS-485 模式在 Windows 上不可用：请使用能自动切换收发方向的适配器</translation>
    </message>
    <message>
        <source>low latency is not available from here on Windows: set the adapter&apos;s latency timer in the Device Manager (the port&apos;s Advanced settings)</source>
        <translation>在 Windows 上无法从这里设置低延迟：请在设备管理器中设置适配器的延迟定时器（串口的“高级设置”）</translation>
    </message>
</context>
<context>
    <name>port label</name>
    <message>
        <source>set by %1</source>
        <translation>由 %1 设置</translation>
    </message>
    <message>
        <source>%1, the system console</source>
        <translation>%1，系统控制台</translation>
    </message>
    <message>
        <source>USB serial adapter</source>
        <translation>USB 串口适配器</translation>
    </message>
    <message>
        <source>%1, serial %2</source>
        <translation>%1，序列号 %2</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>on-board serial port</source>
        <translation>板载串口</translation>
    </message>
    <message>
        <source>system console (%1)</source>
        <translation>系统控制台（%1）</translation>
    </message>
    <message>
        <source>no port</source>
        <translation>无串口</translation>
    </message>
    <message>
        <source>serial port</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>serial port %1</source>
        <translation>串口 %1</translation>
    </message>
    <message>
        <source>not listed by Windows</source>
        <translation>Windows 未列出此串口</translation>
    </message>
</context>
<context>
    <name>port list</name>
    <message>
        <source>%1 is the system console: the kernel writes its messages there and a login may run on it, so their bytes would join the replies and the module&apos;s frames would reach them</source>
        <translation>%1 是系统控制台：内核会向它写入消息，上面也可能运行着登录程序，这些字节会混入应答，模块的报文也会被它们收到</translation>
    </message>
    <message>
        <source>latency timer %1 ms</source>
        <translation>延迟定时器 %1 ms</translation>
    </message>
    <message>
        <source>latency timer %1 ms: each reply waits up to %1 ms in the adapter</source>
        <translation>延迟定时器 %1 ms：每个应答在适配器中最多等待 %1 ms</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>Port options… › low latency sets 1 ms</source>
        <translation>“串口选项…” › 低延迟可设为 1 ms</translation>
    </message>
    <message>
        <source>%1 %2; type %3, tcp://HOST:PORT or rfc2217://HOST:PORT</source>
        <translation>%1 %2；请输入%3、tcp://HOST:PORT 或 rfc2217://HOST:PORT</translation>
    </message>
    <message>
        <source>is empty</source>
        <translation>为空</translation>
    </message>
    <message>
        <source>holds a control character</source>
        <translation>含有控制字符</translation>
    </message>
    <message>
        <source>is not a port</source>
        <translation>不是串口</translation>
    </message>
    <message>
        <source>%1 is set on the device server&apos;s own line, not on a network port</source>
        <translation>%1 需在串口服务器自己的线路上设置，不能用于网络串口</translation>
    </message>
    <message>
        <source>%1 is not one of COM1..COM6</source>
        <translation>%1 不是 COM1..COM6 之一</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>is not SCHEME://HOST:PORT</source>
        <translation>不是 SCHEME://HOST:PORT 形式</translation>
    </message>
    <message>
        <source>has the unknown scheme %1 (tcp or rfc2217)</source>
        <translation>使用了未知的协议 %1（应为 tcp 或 rfc2217）</translation>
    </message>
    <message>
        <source>has no :PORT</source>
        <translation>缺少 :PORT</translation>
    </message>
    <message>
        <source>has no valid host</source>
        <translation>没有有效的主机名</translation>
    </message>
    <message>
        <source>has no port number after the host</source>
        <translation>主机名后没有端口号</translation>
    </message>
    <message>
        <source>has a port outside 1..65535</source>
        <translation>端口号超出 1..65535</translation>
    </message>
</context>
<context>
    <name>port options</name>
    <message>
        <source>RS-485 off</source>
        <translation>RS-485 关</translation>
    </message>
    <message>
        <source>RTS high while sending</source>
        <translation>发送时 RTS 为高</translation>
    </message>
    <message>
        <source>RTS high after sending</source>
        <translation>发送后 RTS 为高</translation>
    </message>
    <message>
        <source>RTS high while and after sending</source>
        <translation>发送时和发送后 RTS 均为高</translation>
    </message>
    <message>
        <source>RTS low while and after sending</source>
        <translation>发送时和发送后 RTS 均为低</translation>
    </message>
    <message>
        <source>RS-485 (%1, %2 before, %3 after, receiver on while sending)</source>
        <translation>RS-485（%1，发送前 %2，发送后 %3，发送时接收器开）</translation>
    </message>
    <message>
        <source>RS-485 (%1, %2 before, %3 after, receiver off while sending)</source>
        <translation>RS-485（%1，发送前 %2，发送后 %3，发送时接收器关）</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a baud rate</source>
        <translation>“%1”不是波特率</translation>
    </message>
    <message>
        <source>settings &quot;%1&quot; are not baud,parity,data,stop</source>
        <translation>设置“%1”不是“波特率,校验位,数据位,停止位”</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a parity (N, E, O, M, S)</source>
        <translation>“%1”不是校验方式（N、E、O、M、S）</translation>
    </message>
    <message>
        <source>&quot;%1&quot; data bits: 5 to 8 are possible</source>
        <translation>数据位“%1”：可以是 5 到 8</translation>
    </message>
    <message>
        <source>&quot;%1&quot; stop bits: 1 or 2 are possible</source>
        <translation>停止位“%1”：可以是 1 或 2</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 不带值</translation>
    </message>
    <message>
        <source>%1 needs a value (%1=MS, %2)</source>
        <translation>%1 需要一个值（%1=MS，%2）</translation>
    </message>
    <message>
        <source>%1: %2 takes %3</source>
        <translation>%1：%2 的取值范围为 %3</translation>
    </message>
    <message>
        <source>an empty option between two &apos;&amp;&apos; (or at an end)</source>
        <translation>两个 &amp; 之间（或末尾）有一个空选项</translation>
    </message>
    <message>
        <source>%1 is given twice</source>
        <translation>%1 出现了两次</translation>
    </message>
    <message>
        <source>rts-on-send and rts-after-send exclude each other: RTS is high in one of the two</source>
        <translation>rts-on-send 与 rts-after-send 互斥：RTS 只能在其中一种情况下为高电平</translation>
    </message>
    <message>
        <source>%1 is an RS-485 setting: give rs485 as well</source>
        <translation>%1 是 RS-485 设置：请同时给出 rs485</translation>
    </message>
    <message>
        <source>even parity</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>odd parity</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>mark parity</source>
        <translation>标记校验</translation>
    </message>
    <message>
        <source>space parity</source>
        <translation>空格校验</translation>
    </message>
    <message>
        <source>no parity</source>
        <translation>无校验</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 等（另有 %2 个）</translation>
    </message>
    <message>
        <source>unknown port option %1 (known: %2)</source>
        <translation>未知的串口选项 %1（可用的选项：%2）</translation>
    </message>
    <message>
        <source>unknown port options %1 (known: %2)</source>
        <translation>未知的串口选项 %1（可用的选项：%2）</translation>
    </message>
    <message>
        <source>%1 baud, %2 data bits, %3, %4 stop bit</source>
        <translation>波特率 %1，数据位 %2，%3，停止位 %4</translation>
    </message>
    <message>
        <source>%1 baud, %2 data bits, %3, %4 stop bits</source>
        <translation>波特率 %1，数据位 %2，%3，停止位 %4</translation>
    </message>
    <message>
        <source>the device does not take %1</source>
        <translation>设备不支持此线路设置：%1</translation>
    </message>
    <message>
        <source>the device runs %1 baud as %2</source>
        <translation>设备无法以波特率 %1 运行，实际为 %2</translation>
    </message>
</context>
<context>
    <name>port words</name>
    <message>
        <source>a device path (/dev/ttyUSB0, /dev/serial/by-id/...)</source>
        <translation>设备路径（/dev/ttyUSB0、/dev/serial/by-id/...）</translation>
    </message>
    <message>
        <source>a device path</source>
        <translation>设备路径</translation>
    </message>
    <message>
        <source>check the path; ls /dev/serial/by-id/ lists the adapters by name</source>
        <translation>请检查路径；ls /dev/serial/by-id/ 按名称列出适配器</translation>
    </message>
    <message>
        <source>see who may open it with ls -l</source>
        <translation>用以下命令查看谁可以打开它：ls -l</translation>
    </message>
    <message>
        <source>a port name (COM7, \\.\COM12)</source>
        <translation>串口名称（COM7、\\.\COM12）</translation>
    </message>
    <message>
        <source>a port name such as COM7</source>
        <translation>串口名称，例如 COM7</translation>
    </message>
    <message>
        <source>check the name; the Device Manager lists the COM ports under Ports (COM &amp; LPT)</source>
        <translation>请检查名称；设备管理器在“端口 (COM 和 LPT)”下列出了各个 COM 口</translation>
    </message>
    <message>
        <source>close it in the program that has it open (a terminal program, another Tolvane) and try again</source>
        <translation>请在打开它的程序（终端程序、另一个 Tolvane）中关闭它，然后重试</translation>
    </message>
</context>
<context>
    <name>profile</name>
    <message>
        <source>larger than 1 MiB, which no profile is</source>
        <translation>大于 1 MiB，不可能是配置文件</translation>
    </message>
    <message>
        <source>cannot read: %1</source>
        <translation>无法读取：%1</translation>
    </message>
    <message>
        <source>a folder, not a file</source>
        <translation>这是文件夹，不是文件</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>null</source>
        <translation>空值（null）</translation>
    </message>
    <message>
        <source>array</source>
        <translation>数组</translation>
    </message>
    <message>
        <source>string</source>
        <translation>字符串</translation>
    </message>
    <message>
        <source>boolean</source>
        <translation>布尔值</translation>
    </message>
    <message>
        <source>number</source>
        <translation>数字</translation>
    </message>
    <message>
        <source>not JSON: %1</source>
        <translation>不是 JSON：%1</translation>
    </message>
    <message>
        <source>given twice</source>
        <translation>出现了两次</translation>
    </message>
    <message>
        <source>not a profile: the file holds %1, not an object of keys (%2)</source>
        <translation>不是配置文件：文件内容是%1，而不是由键（%2）组成的对象</translation>
    </message>
    <message>
        <source>%1 is not a text</source>
        <translation>%1 不是字符串</translation>
    </message>
    <message>
        <source>%1 is not true or false</source>
        <translation>%1 不是 true 或 false</translation>
    </message>
    <message>
        <source>not a key of a profile (%1)</source>
        <translation>不是配置文件的键（%1）</translation>
    </message>
    <message>
        <source>%1 is not a number (%2)</source>
        <translation>%1 不是数字（%2）</translation>
    </message>
    <message>
        <source>%1 is not one of %2</source>
        <translation>%1 不是 %2 之一</translation>
    </message>
    <message>
        <source>%1 is not a whole number in %2</source>
        <translation>%1 不是 %2 范围内的整数</translation>
    </message>
    <message>
        <source>%1 with the port %2: %3</source>
        <translation>%1 用于串口 %2 时：%3</translation>
    </message>
    <message>
        <source>%1 is not an object (%2)</source>
        <translation>%1 不是对象（%2）</translation>
    </message>
    <message>
        <source>not a key of a channel (%1)</source>
        <translation>不是通道的键（%1）</translation>
    </message>
    <message>
        <source>%1 is missing: a map needs raw: [r0, r1] and eu: [e0, e1]</source>
        <translation>缺少 %1：映射需要 raw: [r0, r1] 和 eu: [e0, e1]</translation>
    </message>
    <message>
        <source>%1 is not a list of two numbers</source>
        <translation>%1 不是由两个数字组成的数组</translation>
    </message>
    <message>
        <source>%1 is not a number</source>
        <translation>%1 不是数字</translation>
    </message>
</context>
<context>
    <name>refusal</name>
    <message>
        <source>%1 is empty (allowed: %2)</source>
        <translation>%1 为空（允许范围：%2）</translation>
    </message>
    <message>
        <source>%1: %2 is not a number (allowed: %3)</source>
        <translation>%1：%2 不是数字（允许范围：%3）</translation>
    </message>
    <message>
        <source>%1: %2 is not a whole number (allowed: %3)</source>
        <translation>%1：%2 不是整数（允许范围：%3）</translation>
    </message>
    <message>
        <source>%1: %2 is outside %3</source>
        <translation>%1：%2 超出 %3</translation>
    </message>
    <message>
        <source>bus address 0 reaches every module; use %1</source>
        <translation>从站地址 0 是广播地址，所有模块都会执行；请使用 %1</translation>
    </message>
</context>
<context>
    <name>session</name>
    <message>
        <source>the port is lost and being opened again</source>
        <translation>串口已丢失，正在重新打开</translation>
    </message>
    <message>
        <source>%1 back after %2 (opened as %3, %4 tries)</source>
        <translation>%1 在 %2 后恢复（以 %3 打开，尝试 %4 次）</translation>
    </message>
    <message>
        <source>%1 back after %2 (opened as %3)</source>
        <translation>%1 在 %2 后恢复（以 %3 打开）</translation>
    </message>
    <message>
        <source>%1 stray bytes dropped before it</source>
        <translation>之前丢弃了 %1 个多余字节</translation>
    </message>
    <message>
        <source>%1 stray bytes after the answer</source>
        <translation>应答之后有 %1 个多余字节</translation>
    </message>
    <message>
        <source>%1 echo bytes dropped before it</source>
        <translation>之前丢弃了 %1 个回显字节</translation>
    </message>
    <message>
        <source>no echo came back where %1 bytes of it were due: is local echo right for this line?</source>
        <translation>应有 %1 个回显字节却没有收到回显：本地回显的设置适合这条线路吗？</translation>
    </message>
    <message>
        <source>only %1 of the %2 echo bytes came back</source>
        <translation>%2 个回显字节只收到 %1 个</translation>
    </message>
    <message>
        <source>%1: the rate of a raw TCP line is set at the device server and cannot follow the module; open it as rfc2217://HOST:PORT to change rates</source>
        <translation>%1：原始 TCP 线路的波特率在串口服务器上设置，无法跟随模块改变；要更改波特率，请以 rfc2217://HOST:PORT 打开</translation>
    </message>
    <message>
        <source>on a line that does not echo, these five bytes are the answer of a module at address 192</source>
        <translation>在不回显的线路上，这五个字节是地址为 192 的模块的应答</translation>
    </message>
    <message>
        <source>cancelled before anything was sent</source>
        <translation>在发送任何数据之前已取消</translation>
    </message>
    <message>
        <source>AO-%1 %2 is outside -32768..65535</source>
        <translation>AO-%1 的 %2 超出 -32768..65535</translation>
    </message>
    <message>
        <source>rate position %1 is not one of the module&apos;s six rates</source>
        <translation>波特率位置 %1 不是模块的六种波特率之一</translation>
    </message>
    <message>
        <source>the link is %1; close it first</source>
        <translation>链路%1；请先关闭</translation>
    </message>
    <message>
        <source>list position %1 names no port</source>
        <translation>列表位置 %1 不对应任何串口</translation>
    </message>
    <message>
        <source>no port was opened before</source>
        <translation>之前没有打开过串口</translation>
    </message>
    <message>
        <source>cancelled before the port was opened</source>
        <translation>打开串口前已取消</translation>
    </message>
</context>
<context>
    <name>text</name>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>units</name>
    <message>
        <source>a value in units</source>
        <translation>一个工程单位值</translation>
    </message>
    <message>
        <source>a value in %1</source>
        <translation>一个以 %1 为单位的值</translation>
    </message>
    <message>
        <source>raw %1 is %2</source>
        <translation>原始值 %1 对应 %2</translation>
    </message>
    <message>
        <source>%1 is empty (%2)</source>
        <translation>%1 为空（%2）</translation>
    </message>
    <message>
        <source>%1: %2 is not a number (%3)</source>
        <translation>%1：%2 不是数字（%3）</translation>
    </message>
    <message>
        <source>%1: %2 gives raw %3, outside %4</source>
        <translation>%1：%2 对应原始值 %3，超出 %4</translation>
    </message>
    <message>
        <source>the raw values must be finite numbers</source>
        <translation>原始值必须是有限的数字</translation>
    </message>
    <message>
        <source>both raw values are %1: a range of zero width maps no value (give two different raw values)</source>
        <translation>两个原始值都是 %1：宽度为零的范围无法映射任何值（请给出两个不同的原始值）</translation>
    </message>
    <message>
        <source>the values in units must be finite numbers</source>
        <translation>工程单位值必须是有限的数字</translation>
    </message>
    <message>
        <source>both values in units are %1: every raw value would show the same (give two different values)</source>
        <translation>两个工程单位值都是 %1：所有原始值都会显示为同一个值（请给出两个不同的值）</translation>
    </message>
    <message>
        <source>the line through these points is too steep or too flat to compute</source>
        <translation>经过这两点的直线太陡或太平，无法计算</translation>
    </message>
    <message>
        <source>%1 is longer than %2 bytes: a unit is a short name such as mA or °C</source>
        <translation>%1 超过 %2 字节：单位应是 mA 或 °C 这样的简短名称</translation>
    </message>
    <message>
        <source>%1 holds a control character</source>
        <translation>%1 含有控制字符</translation>
    </message>
    <message>
        <source>%1 decimals: 0 to %2 are possible</source>
        <translation>%1 位小数：只能是 0 到 %2 位</translation>
    </message>
</context>
<context>
    <name>window words</name>
    <message>
        <source>Direction by the port&apos;s driver (TIOCSRS485)</source>
        <translation>由串口驱动程序控制收发方向（TIOCSRS485）</translation>
    </message>
    <message>
        <source>The driver raises RTS while it sends, switching the transceiver. A port whose driver has no RS-485 mode (most USB adapters) is refused at OPEN COM: use an adapter with automatic direction control instead.</source>
        <translation>驱动程序在发送时拉高 RTS 以切换收发器。驱动程序不支持 RS-485 模式的串口（大多数 USB 适配器）会在 OPEN COM 时被拒绝：请改用带自动收发控制的适配器。</translation>
    </message>
    <message>
        <source>Low latency: each byte at once (ASYNC_LOW_LATENCY)</source>
        <translation>低延迟：每个字节立即送出（ASYNC_LOW_LATENCY）</translation>
    </message>
    <message>
        <source>An FTDI adapter then waits 1 ms instead of its 16 ms latency timer. Where only root may set it, the port opens without it and says so; a udev rule sets it for good (README).</source>
        <translation>FTDI 适配器随后只等待 1 ms，而不是其 16 ms 的延迟定时器。如果只有 root 能设置，串口会在不设置它的情况下打开并给出提示；用 udev 规则可长期设置（见 README）。</translation>
    </message>
    <message>
        <source>Port options… › low latency sets 1 ms; a udev rule keeps it</source>
        <translation>“串口选项…” › 低延迟可设为 1 ms；用 udev 规则可长期保持</translation>
    </message>
    <message>
        <source>Direction by the port&apos;s driver (not available on Windows)</source>
        <translation>由串口驱动程序控制收发方向（Windows 上不可用）</translation>
    </message>
    <message>
        <source>Windows has no driver interface that switches an RS-485 transceiver: a port so asked is refused at OPEN COM. Use an adapter with automatic direction control instead.</source>
        <translation>Windows 没有切换 RS-485 收发器的驱动接口：这样设置的串口会在 OPEN COM 时被拒绝。请改用带自动收发控制的适配器。</translation>
    </message>
    <message>
        <source>Low latency: each byte at once (not available on Windows)</source>
        <translation>低延迟：每个字节立即送出（Windows 上不可用）</translation>
    </message>
    <message>
        <source>Not available from here on Windows: the port opens without it and says so. Set an FTDI adapter&apos;s latency timer (16 ms by default) in the Device Manager, in the port&apos;s Advanced settings.</source>
        <translation>Windows 上无法从这里设置：串口会在不设置它的情况下打开并给出提示。请在设备管理器中该串口的“高级设置”里设置 FTDI 适配器的延迟定时器（默认 16 ms）。</translation>
    </message>
    <message>
        <source>set the adapter&apos;s latency timer in the Device Manager</source>
        <translation>请在设备管理器中设置适配器的延迟定时器</translation>
    </message>
</context>
<context>
    <name>window::Form1</name>
    <message>
        <source>Port options…</source>
        <translation>串口选项…</translation>
    </message>
    <message>
        <source>No exchange yet: choose the port and press OPEN COM.</source>
        <translation>尚无通信：请选择串口并按 OPEN COM。</translation>
    </message>
    <message>
        <source>%1.

Open it all the same?</source>
        <translation>%1。

仍要打开吗？</translation>
    </message>
    <message>
        <source>%1 open at %2 baud; no poll yet.</source>
        <translation>%1 已打开，波特率 %2；尚未轮询。</translation>
    </message>
    <message>
        <source>%1: %2; the port runs with the adapter&apos;s own latency.</source>
        <translation>%1：%2；串口以适配器自身的延迟运行。</translation>
    </message>
    <message>
        <source>low latency on</source>
        <translation>低延迟已开</translation>
    </message>
    <message>
        <source>%1 closed.</source>
        <translation>%1 已关闭。</translation>
    </message>
    <message>
        <source>%1 (at %2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>%1 good and %2 failed polls since OPEN COM.</source>
        <translation>自 OPEN COM 以来轮询成功 %1 次，失败 %2 次。</translation>
    </message>
    <message>
        <source>%1 good and %2 failed polls while it was open.</source>
        <translation>打开期间轮询成功 %1 次，失败 %2 次。</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 失败：%2</translation>
    </message>
    <message>
        <source>ADDR SET: address %1 sent; the module does not confirm it</source>
        <translation>ADDR SET：已发送地址 %1；模块不会确认</translation>
    </message>
    <message>
        <source>CLOSE COM ended ADDR SET after its frame went out: the module may have taken address %1.</source>
        <translation>CLOSE COM 在 ADDR SET 的报文发出后结束了它：模块可能已接受地址 %1。</translation>
    </message>
    <message>
        <source>CLOSE COM ended BPS SET after its frame went out: the module may now run at %1 baud.</source>
        <translation>CLOSE COM 在 BPS SET 的报文发出后结束了它：模块现在可能以波特率 %1 运行。</translation>
    </message>
    <message>
        <source>BPS SELECT: %1 is not one of the module&apos;s rates (%2); nothing was sent.</source>
        <translation>BPS SELECT：%1 不是模块支持的波特率（%2）；未发送任何数据。</translation>
    </message>
    <message>
        <source>At %1 bytes came that are no answer: %2.</source>
        <translation>在 %1 收到了不是应答的字节：%2。</translation>
    </message>
    <message>
        <source>No module answered on %1 at any of the six rates (%2).%3 The port stays at %4.</source>
        <translation>在 %1 上，六种波特率（%2）均无模块应答。%3 串口保持在 %4。</translation>
    </message>
    <message>
        <source>No module answered on %1 at any of the rates tried (%2).%3%4 The port stays at %5.</source>
        <translation>在 %1 上，所试的波特率（%2）均无模块应答。%3%4 串口保持在 %5。</translation>
    </message>
    <message>
        <source>The scan left out %1, which the port cannot run (%2).</source>
        <translation>扫描跳过了串口无法运行的 %1（%2）。</translation>
    </message>
    <message>
        <source>%1; nothing was sent.</source>
        <translation>%1；未发送任何数据。</translation>
    </message>
    <message>
        <source>%1: %2 (at %3).
Tolvane opens it again by itself as soon as it is back (as %4);
the boxes in grey keep their last values. CLOSE COM stops trying.</source>
        <translation>%1：%2（%3）。
串口一恢复，Tolvane 会自动重新打开它（以 %4 打开）；
灰色的框保留最后的数值。按 CLOSE COM 停止重试。</translation>
    </message>
    <message>
        <source>%1 lost, opening it again…</source>
        <translation>%1 已丢失，正在重新打开…</translation>
    </message>
    <message>
        <source>%1 back (at %2): %3.</source>
        <translation>%1 已恢复（%2）：%3。</translation>
    </message>
    <message>
        <source>AO SET: %1</source>
        <translation>AO SET：%1</translation>
    </message>
    <message>
        <source>AO SET wrote %1 before CLOSE COM.</source>
        <translation>AO SET 在 CLOSE COM 之前已写入 %1。</translation>
    </message>
    <message>
        <source>CLOSE COM ended AO SET after its frame went out: the module may have taken %1.</source>
        <translation>CLOSE COM 在 AO SET 的报文发出后结束了它：模块可能已接受 %1。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>the port list</source>
        <translation>串口列表</translation>
    </message>
    <message>
        <source>Profiles (*.json);;All files (*)</source>
        <translation>配置文件 (*.json);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Close the port first (CLOSE COM): a profile sets the port, the rate and the address.</source>
        <translation>请先关闭串口（CLOSE COM）：配置文件会设置串口、波特率和地址。</translation>
    </message>
    <message>
        <source>Load profile…</source>
        <translation>加载配置文件…</translation>
    </message>
    <message>
        <source>Save profile…</source>
        <translation>保存配置文件…</translation>
    </message>
    <message>
        <source>AO in units</source>
        <translation>AO 使用工程单位</translation>
    </message>
    <message>
        <source>AO SET takes AO-1..AO-4 in the units of the profile&apos;s maps</source>
        <translation>AO SET 按配置文件中映射的工程单位读取 AO-1..AO-4</translation>
    </message>
    <message>
        <source>Load profile</source>
        <translation>加载配置文件</translation>
    </message>
    <message>
        <source>Load a profile</source>
        <translation>加载配置文件</translation>
    </message>
    <message>
        <source>%1
Nothing of it was taken.</source>
        <translation>%1
其中的内容均未采用。</translation>
    </message>
    <message>
        <source>Save the profile</source>
        <translation>保存配置文件</translation>
    </message>
    <message>
        <source>Save profile</source>
        <translation>保存配置文件</translation>
    </message>
    <message>
        <source>%1; nothing was saved.</source>
        <translation>%1；未保存任何内容。</translation>
    </message>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
    <message>
        <source>BPS SELECT: &quot;%1&quot; is not one of the six rates</source>
        <translation>BPS SELECT：“%1”不是六种波特率之一</translation>
    </message>
    <message>
        <source>units</source>
        <translation>工程单位</translation>
    </message>
    <message>
        <source>AO SET sends raw %1</source>
        <translation>AO SET 发送原始值 %1</translation>
    </message>
    <message>
        <source>%1 in %2 (AO in units): %3
%4</source>
        <translation>%1，单位 %2（AO 使用工程单位）：%3
%4</translation>
    </message>
    <message>
        <source>%1: %2 (raw %3)</source>
        <translation>%1：%2（原始值 %3）</translation>
    </message>
    <message>
        <source>%1: no value to show in %2</source>
        <translation>%1：没有可以用 %2 显示的值</translation>
    </message>
    <message>
        <source>AO in units: in RTU SET this box takes a value in %1</source>
        <translation>AO 使用工程单位：在 RTU SET 中，此框接受以 %1 为单位的值</translation>
    </message>
</context>
<context>
    <name>window::Lamp</name>
    <message>
        <source>STATUS lamp</source>
        <translation>STATUS 状态灯</translation>
    </message>
</context>
<context>
    <name>window::LineMonitor</name>
    <message>
        <source>Tolvane — line monitor</source>
        <translation>Tolvane — 线路监视器</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>errors only</source>
        <translation>仅显示错误</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Save as CSV…</source>
        <translation>另存为 CSV…</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Start the counters again from zero</source>
        <translation>计数器从零重新开始</translation>
    </message>
    <message>
        <source>Save the monitor&apos;s rows as CSV</source>
        <translation>将监视器的各行另存为 CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Save as CSV</source>
        <translation>另存为 CSV</translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>window::LineTools</name>
    <message>
        <source>Line monitor…</source>
        <translation>线路监视器…</translation>
    </message>
    <message>
        <source>Trend…</source>
        <translation>趋势图…</translation>
    </message>
    <message>
        <source>Log to CSV…</source>
        <translation>记录到 CSV…</translation>
    </message>
    <message>
        <source>Stop the CSV log</source>
        <translation>停止 CSV 记录</translation>
    </message>
    <message>
        <source>Log the polls to CSV (an existing file is appended to)</source>
        <translation>将轮询记录到 CSV（已有文件会追加写入）</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Log to CSV</source>
        <translation>记录到 CSV</translation>
    </message>
    <message>
        <source>Cannot log to %1: %2</source>
        <translation>无法记录到 %1：%2</translation>
    </message>
    <message>
        <source>logging to %1</source>
        <translation>正在记录到 %1</translation>
    </message>
    <message>
        <source>The log to %1 has stopped: %2. Polling goes on.</source>
        <translation>到 %1 的记录已停止：%2。轮询继续进行。</translation>
    </message>
</context>
<context>
    <name>window::PortList</name>
    <message>
        <source>no port</source>
        <translation>无串口</translation>
    </message>
    <message>
        <source>%1: %2 — no COMn; typed, it opens after a question</source>
        <translation>%1：%2 — 没有对应的 COMn；输入它的路径后，确认一次即可打开</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>COM1..COM6, or type %1, tcp://HOST:PORT or rfc2217://HOST:PORT
(a typed port takes the timing of COM1); line options may follow after ?, e.g. %2</source>
        <translation>COM1..COM6，或输入%1、tcp://HOST:PORT 或 rfc2217://HOST:PORT
（输入的串口采用 COM1 的时序）；? 后可跟线路选项，例如 %2</translation>
    </message>
</context>
<context>
    <name>window::PortOptionsDialog</name>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>; local echo on</source>
        <translation>；本地回显开</translation>
    </message>
    <message>
        <source>; low latency on</source>
        <translation>；低延迟开</translation>
    </message>
    <message>
        <source>; low latency not set</source>
        <translation>；低延迟未设置</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation>（%1）</translation>
    </message>
    <message>
        <source>Port options</source>
        <translation>串口选项</translation>
    </message>
    <message>
        <source>RTS high while sending</source>
        <translation>发送时 RTS 为高</translation>
    </message>
    <message>
        <source>RTS high after sending (driver enable wired low)</source>
        <translation>发送后 RTS 为高（驱动使能接为低有效）</translation>
    </message>
    <message>
        <source>RTS before the first bit:</source>
        <translation>首位之前的 RTS 提前量：</translation>
    </message>
    <message>
        <source>RTS after the last bit:</source>
        <translation>末位之后的 RTS 保持时间：</translation>
    </message>
    <message>
        <source>Receiver on while sending</source>
        <translation>发送时接收器保持打开</translation>
    </message>
    <message>
        <source>Local echo: the line hands back what is sent; drop it before the reply</source>
        <translation>本地回显：线路会送回发送的内容；在应答之前丢弃它</translation>
    </message>
    <message>
        <source>For an adapter that hears its own transmitter. Without it such bytes are named &quot;echo of the request&quot;.</source>
        <translation>用于会收到自身发送内容的适配器。不打开时，这些字节被称为“请求的回显”。</translation>
    </message>
    <message>
        <source>%1 is open: these apply at the next OPEN COM (CLOSE COM, then OPEN COM).</source>
        <translation>%1 已打开：这些设置在下次 OPEN COM 时生效（先 CLOSE COM，再 OPEN COM）。</translation>
    </message>
    <message>
        <source>Running now: %1.</source>
        <translation>当前运行：%1。</translation>
    </message>
    <message>
        <source>These apply at the next OPEN COM.</source>
        <translation>这些设置在下次 OPEN COM 时生效。</translation>
    </message>
    <message>
        <source>Typed after a port: nothing (a plain line).</source>
        <translation>写在串口之后：无（普通线路）。</translation>
    </message>
    <message>
        <source>Typed after a port: ?%1</source>
        <translation>写在串口之后：?%1</translation>
    </message>
</context>
<context>
    <name>window::TrendWindow</name>
    <message>
        <source>1 min</source>
        <translation>1 分钟</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 分钟</translation>
    </message>
    <message>
        <source>1 h</source>
        <translation>1 小时</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 分钟</translation>
    </message>
    <message>
        <source>Tolvane — trend</source>
        <translation>Tolvane — 趋势图</translation>
    </message>
    <message>
        <source>time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>register value</source>
        <translation>寄存器值</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>实时</translation>
    </message>
    <message>
        <source>Follow the newest poll again (Home)</source>
        <translation>重新跟随最新的轮询（Home）</translation>
    </message>
    <message>
        <source>Save as PNG…</source>
        <translation>另存为 PNG…</translation>
    </message>
    <message>
        <source>AO dashed · drag to pan, wheel to zoom, Home or Live to follow the newest poll</source>
        <translation>AO 为虚线 · 拖动平移，滚轮缩放，Home 或“实时”跟随最新轮询</translation>
    </message>
    <message>
        <source>Save the trend as PNG</source>
        <translation>将趋势图另存为 PNG</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Save as PNG</source>
        <translation>另存为 PNG</translation>
    </message>
    <message>
        <source>Could not write %1</source>
        <translation>无法写入 %1</translation>
    </message>
    <message>
        <source>units</source>
        <translation>工程单位</translation>
    </message>
</context>
</TS>
