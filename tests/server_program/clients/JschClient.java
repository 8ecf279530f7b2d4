// Does one round of a scanner's work with JSch, the SSH library of many Java and Android
// programs: log in with a password, list, upload, download, rename, remove, end the session.
// Usage: java -cp jsch.jar:. JschClient PORT USER PASSWORD LOCAL_UPLOAD LOCAL_DOWNLOAD
// Exits with 0 when every step worked; a failure is printed on stderr.
import com.jcraft.jsch.ChannelSftp;
import com.jcraft.jsch.JSch;
import com.jcraft.jsch.Session;

public class JschClient {
    public static void main(String[] args) throws Exception {
        Session session = new JSch().getSession(args[1], "127.0.0.1", Integer.parseInt(args[0]));
        session.setPassword(args[2]);
        session.setConfig("StrictHostKeyChecking", "no");
        session.setConfig("PreferredAuthentications", "password");
        session.connect(30000);
        ChannelSftp sftp = (ChannelSftp) session.openChannel("sftp");
        sftp.connect(30000);
        sftp.ls("/");
        sftp.put(args[3], "/jsch.bin");
        sftp.get("/jsch.bin", args[4]);
        sftp.rename("/jsch.bin", "/jsch-renamed.bin");
        sftp.rm("/jsch-renamed.bin");
        sftp.disconnect();
        session.disconnect();
    }
}
